#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/changes/staging.hpp"
#include "core/files/file_operations.hpp"
#include "core/files/files_error.hpp"
#include "core/pull_request/run_gh.hpp"
#include "core/turns/turn_changes.hpp"
#include "rpc/operation.hpp"
#include "rpc/rpc_failure.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::rpc {
namespace {

namespace changes = core::changes;
namespace files = core::files;
namespace turns = core::turns;
using operation::Create;
using testing::GitRepo;

// A repository with committed, modified, untracked and image files.
void fill(const GitRepo& repo) {
  repo.write("a.txt", "one\n");
  repo.write("src/keep.txt", "keep\n");
  repo.commit_all("add files");
  repo.git({"push", "-q", "origin", "main"});
  repo.write("a.txt", "one\ntwo\n");
  repo.write("src/new.txt", "new\n");
  repo.write("img.png", std::string("\x89PNG\r\n\x1a\n", 8));
}

// The status of a worktree as both sides compare it: changed files and commit subjects.
std::string state_of(const GitRepo& repo) {
  return json::to_string(changes::list_changed_files(repo.root())) + "\n" +
         repo.git({"log", "--format=%s", "main"}) + "\n" +
         testing::git(repo.remote(), {"log", "--format=%s", "main"});
}

TEST(OperationRunTest, ReadingBodiesAnswerWhatTheCoreCallsGive) {
  GitRepo repo;
  fill(repo);
  const auto& root = repo.root();
  const std::string head = repo.head();
  const turns::TurnSnapshot begin = turns::snapshot_turn_start(root, std::nullopt);
  const turns::TurnWindow window{-5, 10, true};

  struct Case {
    Operation op;
    json::Value direct;
  };
  const std::vector<Case> cases = {
      {operation::BeginTurn{}, json::to_value(begin)},
      {operation::EndTurn{begin, window},
       json::to_value(turns::collect_turn_changes(root, begin, window))},
      {operation::Directory{"src"}, json::to_value(files::list_directory_body(root, "src"))},
      {operation::Read{"a.txt"}, json::to_value(files::read_file_body(root, "a.txt"))},
      {operation::Image{"img.png"}, json::to_value(files::read_file_image_body(root, "img.png"))},
      {operation::Search{"", "new", false, false},
       json::to_value(files::search_worktree_files_body(root, "", "new", false, false))},
      {operation::Diff{"a.txt", std::nullopt, changes::DiffHead{}},
       json::to_value(changes::read_file_diff_sides(root, "a.txt", std::nullopt, changes::DiffHead{}))},
      {operation::LastMessage{}, json::to_value(changes::read_last_commit_message(root))},
      {operation::Branch{}, json::to_value(changes::read_branch_sync(root))},
      {operation::History{0}, json::to_value(changes::list_commits_body(root, 0))},
      {operation::CommitFiles{head}, json::to_value(changes::list_commit_files_body(root, head))},
      {operation::Status{},
       json::to_value(WorktreeStatus{changes::list_changed_files(root), head})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(method_name(c.op));
    EXPECT_EQ(run_local(c.op, root), c.direct);
  }
  // What the server answers reads back as the method's result.
  EXPECT_EQ(read_result<operation::Status>(run_local(operation::Status{}, root)),
            (WorktreeStatus{changes::list_changed_files(root), head}));
  EXPECT_EQ(read_result<operation::Delete>(json::Value()), NullResult{});
}

TEST(OperationRunTest, StatusBeforeTheFirstCommitHasNoHead) {
  GitRepo repo(GitRepo::Options{.remote = false, .initial_commit = false});
  repo.write("a.txt", "a\n");
  const auto status = read_result<operation::Status>(run_local(operation::Status{}, repo.root()));
  EXPECT_EQ(std::get<1>(status), std::nullopt);
  EXPECT_EQ(std::get<0>(status), changes::list_changed_files(repo.root()));
}

TEST(OperationRunTest, ChangingBodiesDoWhatTheCoreCallsDoOnATwinRepository) {
  GitRepo ours;
  GitRepo twin;
  fill(ours);
  fill(twin);
  struct Step {
    Operation op;
    std::function<json::Value(const std::filesystem::path&)> direct;
  };
  const json::Value none;
  const std::vector<Step> steps = {
      {operation::Write{"a.txt", "x\n", std::nullopt},
       [](const auto& w) { return json::to_value(files::write_file_body(w, "a.txt", "x\n", std::nullopt)); }},
      {Create{"src", "made.txt", false},
       [](const auto& w) { return json::to_value(files::create_worktree_path_body(w, "src", "made.txt", false)); }},
      {Create{"", "dir", true},
       [](const auto& w) { return json::to_value(files::create_worktree_path_body(w, "", "dir", true)); }},
      {operation::Rename{"src/made.txt", "renamed.txt"},
       [](const auto& w) { return json::to_value(files::rename_worktree_file_body(w, "src/made.txt", "renamed.txt")); }},
      {operation::Delete{"src/keep.txt"},
       [&](const auto& w) { files::delete_worktree_file_body(w, "src/keep.txt"); return none; }},
      {operation::Stage{{"a.txt", "src/new.txt"}},
       [&](const auto& w) { changes::stage_changes_body(w, {"a.txt", "src/new.txt"}); return none; }},
      {operation::Unstage{"src/new.txt", std::nullopt},
       [&](const auto& w) { changes::unstage_change_body(w, "src/new.txt", std::nullopt); return none; }},
      // Without amend, allowPushed changes nothing: a new commit.
      {operation::Commit{"second", "", false, true},
       [&](const auto& w) { changes::commit_staged_changes(w, "second", "", std::nullopt); return none; }},
      {operation::Push{}, [&](const auto& w) { changes::push_branch_body(w); return none; }},
      {operation::Stage{{"img.png"}}, [&](const auto& w) { changes::stage_changes_body(w, {"img.png"}); return none; }},
      {operation::Commit{"second, amended", "body", true, true},
       [&](const auto& w) {
         changes::commit_staged_changes(w, "second, amended", "body", changes::Amend{true});
         return none;
       }},
      {operation::ForcePush{}, [&](const auto& w) { changes::force_push_branch_body(w); return none; }},
      {operation::Fetch{}, [&](const auto& w) { changes::fetch_branch_remote(w); return none; }},
      {operation::Pull{changes::PullKind::FastForward},
       [&](const auto& w) { changes::pull_branch_body(w, changes::PullKind::FastForward); return none; }},
      {operation::Discard{{"src/renamed.txt"}},
       [&](const auto& w) { changes::discard_changes_body(w, {"src/renamed.txt"}); return none; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(write_operation(step.op));
    EXPECT_EQ(run_local(step.op, ours.root()), step.direct(twin.root()));
    EXPECT_EQ(state_of(ours), state_of(twin));
  }
  EXPECT_EQ(ours.git({"log", "--format=%s", "-2"}), "second, amended\nadd files");
}

TEST(OperationRunTest, FailuresAreTheCoreErrors) {
  GitRepo repo;
  const auto& root = repo.root();
  const auto missing = testing::thrown<files::FilesError>([&] { run_local(operation::Read{"nope.txt"}, root); });
  EXPECT_EQ(missing.kind(), files::FilesError::Kind::PathNotFound);
  EXPECT_EQ(std::string(missing.what()),
            testing::failure_text<files::FilesError>([&] { files::read_file_body(root, "nope.txt"); }));
  // Drafting with nothing staged fails before any agent runs, as the core call does.
  EXPECT_EQ(testing::failure_text<std::exception>(
                [&] { run_local(operation::DraftCommit{core::agents::CommitMessageAgent::Auto, "s"}, root); }),
            testing::failure_text<std::exception>([&] {
              core::agents::draft_commit_message_body(root, core::agents::CommitMessageAgent::Auto, "s");
            }));
  // A check link that is no Actions job is refused before gh runs.
  EXPECT_EQ(testing::failure_text<core::pull_request::GhError>(
                [&] { run_local(operation::CheckLog{"https://ci.example/build/4", true}, root); }),
            "gh failed: this check has no GitHub Actions log");
}

TEST(OperationRunTest, OperationsWithoutABodyAreNotHandled) {
  GitRepo repo;
  const std::vector<std::string> without_body = {
      "land", "createWorktree", "ports"};
  for (const std::string& name : without_body) {
    // One object carries the fields of every method here; each takes its own.
    const Operation op = read_operation(json::parse(
        "{\"method\":\"" + name +
        R"(","from":{"path":"/p","gitCommonDir":"/g","gitIdentity":"1:2","head":"h"},"path":"/p","branch":"b",)"
        R"("request":{"base":"main","title":"t","body":"","draft":false,"owner":"o","name":"n","visibility":"public","push":false},)"
        R"("number":1,"action":{"kind":"close"},"head":"h","page":1,"body":"b","thread":"t","resolved":true,)"
        R"("detailsUrl":"u","failedOnly":false,"base":"main","agent":"auto","style":"s","force":false})"));
    EXPECT_EQ(testing::failure_text<NotHandledError>([&] { run_local(op, repo.root()); }),
              "this program does not handle that yet")
        << name;
    EXPECT_EQ(rpc_failure_of(testing::thrown<NotHandledError>([&] { run_local(op, repo.root()); })),
              (RpcFailure{RpcFailureKind::Internal, "this program does not handle that yet"}));
  }
}

}  // namespace
}  // namespace vesk::rpc
