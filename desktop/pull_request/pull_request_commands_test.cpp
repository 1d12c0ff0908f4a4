// The pull-request commands through the dispatcher on real worktrees, with the fake gh.
#include "desktop/pull_request/pull_request_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/agents/draft_preferences.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "testing/fake_gh.hpp"
#include "testing/git_repo.hpp"

namespace vesk::desktop::pull_request {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using ipc::testing::expect_command_cases;

const std::string kHead(40, 'a');

class PullRequestCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = persistence::open_app_database(persistence::app_database_path(data_.path()));
    persistence::upsert_repo_by_path(*db_, persistence::Repo{"r1", "work", repo_.root().string()});
    service_ = std::make_shared<workspace::WorkspaceService>(db_, nullptr);
    service_->known_worktrees.replace("r1", {repo_.root().string()});
    harness_.manage(service_);
    store_ = std::make_shared<config::ConfigStore>(data_ / "config.json", data_.path());
    harness_.manage(store_);
  }
  std::string args(const std::string& rest = "", const fs::path& worktree = {}) const {
    const fs::path path = worktree.empty() ? repo_.root() : worktree;
    std::string text = "{\"worktreePath\":" + json::to_string(path.string());
    if (!rest.empty()) text += "," + rest;
    return text + "}";
  }
  // A worktree on a new branch with one commit beyond main.
  fs::path add_worktree(const std::string& name) {
    const fs::path folder = data_.path() / name;
    repo_.git({"worktree", "add", "-q", "-b", name, folder.string()});
    testing::write_file(folder / (name + ".txt"), name + "\n");
    testing::git(folder, {"add", "."});
    testing::git(folder, {"commit", "-q", "-m", "Work on " + name});
    persistence::upsert_worktree_meta(*db_, folder.string(), "main");
    service_->known_worktrees.add("r1", folder.string());
    return folder;
  }
  // gh's answer of `pr view` for a pull request in `state` whose head is `head`.
  static std::string view_rule(const std::string& state, const std::string& head) {
    const std::string answer = R"({"number":7,"title":"T","url":"https://github.com/o/r/pull/7","state":")" +
                               state + R"(","isDraft":false,"headRefName":"b","headRefOid":")" + head + "\"}";
    return R"({"args":["pr","view"],"stdout":)" + json::to_string(answer) + "}";
  }
  bool branch_exists(const std::string& branch) const {
    return testing::git_status(repo_.root(), {"rev-parse", "--verify", "-q", "refs/heads/" + branch}) == 0;
  }

  testing::FakeGh gh_;
  testing::GitRepo repo_;
  testing::TempDir data_;
  std::shared_ptr<persistence::AppDatabase> db_;
  std::shared_ptr<workspace::WorkspaceService> service_;
  std::shared_ptr<config::ConfigStore> store_;
  ipc::testing::CommandHarness harness_{[] {
    ipc::CommandTable table;
    register_pull_request_commands(table);
    return table;
  }()};
};

TEST_F(PullRequestCommands, EachCommandOnALocalWorktree) {
  gh_.answer(R"([)" + view_rule("OPEN", kHead) + R"(,
    {"args":["pr","create"],"stdout":"https://github.com/o/r/pull/8\n"},
    {"args":["repo","create"]},
    {"args":["api","user"],"stdout":"octocat\n"},
    {"args":["api","user/orgs"],"stdout":"acme\n"},
    {"args":["repo","view"],"stdout":"{\"mergeCommitAllowed\":true,\"squashMergeAllowed\":false,\"rebaseMergeAllowed\":true}"},
    {"args":["pr","merge"]}, {"args":["pr","close"]}])");
  const std::string pr =
      R"({"number":7,"title":"T","url":"https://github.com/o/r/pull/7","state":"open","isDraft":false,)"
      R"("review":null,"headBranch":"b","headSha":")" + kHead +
      R"(","baseBranch":"","mergeState":"unknown","autoMerge":false,"checks":[]})";
  expect_command_cases(
      harness_,
      {
          {"pull request", "get_pull_request", args(), true, pr, ""},
          {"form", "get_pull_request_form", args(), true,
           R"({"headBranch":"main","remote":"origin","bases":["main"],"defaultBase":"main","needsPush":false,"suggestedTitle":"Main"})",
           ""},
          {"create", "create_pull_request",
           args(R"("request":{"base":"main","title":"T","body":"B","draft":false})"), true,
           R"({"url":"https://github.com/o/r/pull/8"})", ""},
          {"remote", "create_github_remote",
           args(R"("request":{"owner":"octo","name":"tools","visibility":"private","push":false})"),
           true, "null", ""},
          {"account of the worktree", "get_github_account", args(), true,
           R"({"login":"octocat","organizations":["acme"]})", ""},
          {"account of this machine", "get_github_account", "{}", true,
           R"({"login":"octocat","organizations":["acme"]})", ""},
          {"merge methods", "get_merge_methods", args(), true, R"(["merge","rebase"])", ""},
          {"merge at the head", "run_pull_request_action",
           args(R"("number":7,"action":{"kind":"merge","method":"squash","auto":false},"expectedHead":")" + kHead + "\""),
           true, "null", ""},
          {"close, head absent", "run_pull_request_action",
           args(R"("number":7,"action":{"kind":"close","method":"merge"})"), true, "null", ""},
          {"merge without a head", "run_pull_request_action",
           args(R"("number":7,"action":{"kind":"merge","method":"merge","auto":false},"expectedHead":null)"),
           false, R"({"kind":"changeRefused","message":"Refresh the pull request before merging."})", ""},
          {"merge without auto", "run_pull_request_action",
           args(R"("number":7,"action":{"kind":"merge","method":"merge"})"), false, "", ""},
          {"tag in capitals", "run_pull_request_action", args(R"("number":7,"action":{"kind":"Merge"})"),
           false, "", ""},
          {"draft as a string", "create_pull_request",
           args(R"("request":{"base":"main","title":"T","body":"B","draft":"true"})"), false, "", ""},
          {"unknown worktree", "get_github_account", R"({"worktreePath":"/nowhere"})", false, "",
           "worktreeNotFound"},
          {"drafting with nothing beyond the base", "draft_pull_request_text", args(R"("base":"main")"),
           false,
           R"({"kind":"commitDraft","message":"the branch has no commits beyond its base to describe"})", ""},
      });
  std::vector<std::vector<std::string>> ran;
  for (const auto& call : gh_.calls()) ran.push_back(call.args);
  EXPECT_EQ(ran.at(8), (std::vector<std::string>{"pr", "merge", "7", "--squash",
                                                 "--match-head-commit=" + kHead}));
  EXPECT_EQ(ran.at(9), (std::vector<std::string>{"pr", "close", "7"}));
  EXPECT_EQ(ran.size(), 10u);  // the refused and unreadable calls ran nothing
}

TEST_F(PullRequestCommands, DiscussionWritesAndFilePages) {
  const std::string files =
      R"([{"filename":"a.c","status":"modified","additions":1,"deletions":0,"patch":"@@ -1 +1 @@"}])";
  gh_.answer("[" + view_rule("OPEN", kHead) + R"(,{"args":["api","repos/{owner}/{repo}/pulls/7/files?per_page=30&page=1"],"stdout":)" +
             json::to_string(files) + R"(},{"args":["pr","comment"]},{"args":["api","graphql"],"stdout":"{}"}])");
  expect_command_cases(
      harness_,
      {
          {"files", "get_pull_request_files", args(R"("number":7,"head":")" + kHead + R"(","page":1)"), true,
           R"({"files":[{"filename":"a.c","status":"modified","additions":1,"deletions":0,"patch":"@@ -1 +1 @@"}],"nextPage":null})",
           ""},
          {"files of a moved head", "get_pull_request_files", args(R"("number":7,"head":"b","page":1)"), false,
           R"({"kind":"changeRefused","message":"the pull request changed; reload it to see its files"})", ""},
          {"comment", "comment_on_pull_request", args(R"("number":7,"body":"Nice")"), true, "null", ""},
          {"blank comment", "comment_on_pull_request", args(R"("number":7,"body":"  ")"), false,
           R"({"kind":"gitHub","message":"gh failed: write something first"})", ""},
          {"reply", "reply_to_review_thread", args(R"("threadId":"PRRT_1","body":"Done")"), true, "null", ""},
          {"unresolve", "resolve_review_thread", args(R"("threadId":"PRRT_1","resolved":false)"), true, "null", ""},
          {"not a thread", "resolve_review_thread", args(R"("threadId":"a/b","resolved":true)"), false,
           R"({"kind":"gitHub","message":"gh failed: that is not a thread id"})", ""},
      });
  const auto calls = gh_.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(calls.back().stdin_text.find("unresolveReviewThread"), std::string::npos);
}

TEST_F(PullRequestCommands, DiscussionAndCheckLogReads) {
  gh_.answer(R"([{"args":["pr","view","7"],"stdout":"{\"comments\":[],\"reviews\":[{\"author\":{\"login\":\"b\"},\"state\":\"APPROVED\",\"body\":\"\"}]}"},
    {"args":["pr","view","8"],"stderr":"GraphQL: Could not resolve to a PullRequest with the number of 8.","exit":1},
    {"args":["api","graphql"],"stderr":"HTTP 502: Bad Gateway","exit":1},
    {"args":["run","view","--job","42"],"stdout":"build\tRun tests\t2024-01-01T00:00:00Z \u001b[31mFAIL\u001b[0m a_test\n"}])");
  const std::string run = "https://github.com/o/r/actions/runs/1";
  expect_command_cases(
      harness_,
      {
          {"discussion, threads unreadable", "get_pull_request_discussion", args(R"("number":7)"), true,
           R"({"comments":[],"reviews":[{"author":"b","verdict":"approved","body":"","submittedAt":""}],)"
           R"("threads":[],"threadsError":"gh failed: HTTP 502: Bad Gateway"})",
           ""},
          {"discussion of no pull request", "get_pull_request_discussion", args(R"("number":8)"), false,
           R"({"kind":"gitHub","message":"gh failed: GraphQL: Could not resolve to a PullRequest with the number of 8."})", ""},
          {"number as text", "get_pull_request_discussion", args(R"("number":"7")"), false, "", ""},
          {"failed steps", "get_check_log", args(R"("detailsUrl":")" + run + R"(/job/42","failedOnly":true)"), true,
           R"({"text":"## Run tests\nFAIL a_test","truncated":false})", ""},
          {"not an Actions job", "get_check_log", args(R"("detailsUrl":"https://ci.example/9","failedOnly":false)"), false,
           R"({"kind":"gitHub","message":"gh failed: this check has no GitHub Actions log"})", ""},
          {"failedOnly absent", "get_check_log", args(R"("detailsUrl":")" + run + R"(/job/42")"), false, "", ""},
      });
  std::vector<std::vector<std::string>> ran;
  for (const auto& call : gh_.calls()) ran.push_back(call.args);
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran.at(3), (std::vector<std::string>{"run", "view", "--job", "42", "--log-failed"}));
}

TEST_F(PullRequestCommands, GhFailuresTakeTheirKinds) {
  gh_.answer(
      R"([{"args":["pr","view"],"stderr":"none of the git remotes configured for this repository point to a known GitHub host","exit":1},
    {"args":["api","user"],"stderr":"To get started with GitHub CLI, please run:  gh auth login","exit":4},
    {"args":["repo","create"],"stderr":"GraphQL: Name already exists on this account","exit":1},
    {"args":["pr","comment"],"stderr":"GraphQL: that comment already exists","exit":1},
    {"args":["repo","view"],"stderr":"error: remote upstream already exists","exit":1}])");
  expect_command_cases(
      harness_,
      {
          {"no GitHub remote", "get_pull_request", args(), false,
           R"({"kind":"ghNoRemote","message":"this repository has no GitHub remote"})", ""},
          {"signed out", "get_github_account", args(), false,
           R"({"kind":"ghNotLoggedIn","message":"the GitHub CLI is not logged in"})", ""},
          {"repository exists", "create_github_remote",
           args(R"("request":{"owner":"octo","name":"tools","visibility":"public","push":false})"),
           false,
           R"({"kind":"remoteNameTaken","message":"a repository with that name already exists on that account"})",
           ""},
          {"bad owner", "create_github_remote",
           args(R"("request":{"owner":"-octo","name":"tools","visibility":"public","push":false})"),
           false,
           R"({"kind":"invalidRepoName","message":"the account name has characters GitHub does not allow"})",
           ""},
          // Every gh command's failures take these kinds, not only the remote's creation.
          {"comment, exists", "comment_on_pull_request", args(R"("number":7,"body":"hi")"), false,
           R"({"kind":"remoteNameTaken","message":"a repository with that name already exists on that account"})",
           ""},
          {"merge methods, remote exists", "get_merge_methods", args(), false,
           R"({"kind":"remoteAlreadyExists","message":"this repository already has a remote named origin"})",
           ""},
      });
  const std::string old = std::getenv("PATH");
  ::setenv("PATH", data_.path().c_str(), 1);
  const ipc::Reply missing = harness_.call("get_pull_request", args());
  ::setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(json::to_string(missing.value),
            R"({"kind":"ghNotInstalled","message":"the GitHub CLI (gh) is not installed or not on PATH"})");
}

TEST_F(PullRequestCommands, InvalidPullRequestPushesNothing) {
  const fs::path worktree = add_worktree("feature");
  const ipc::Reply reply = harness_.call(
      "create_pull_request", args(R"("request":{"base":"main","title":"","body":"B","draft":false})", worktree));
  EXPECT_EQ(json::to_string(reply.value),
            R"({"kind":"invalidPullRequest","message":"the pull request needs a title"})");
  EXPECT_NE(testing::git_status(repo_.remote(), {"rev-parse", "--verify", "-q", "refs/heads/feature"}), 0);
  EXPECT_TRUE(gh_.calls().empty());
}

// The drafting tool receives the style text the settings choose, read at each call.
TEST_F(PullRequestCommands, DraftingTakesItsStyleFromTheSettings) {
  const fs::path worktree = add_worktree("drafted");
  const fs::path bin = data_ / "bin";
  fs::create_directories(bin);
  const fs::path prompt = data_ / "prompt.txt";
  testing::write_file(bin / "claude", "#!/bin/sh\n/bin/cat > '" + prompt.string() +
                                          "'\nprintf 'Add drafted\\n\\nBecause.\\n'\n");
  fs::permissions(bin / "claude", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  const char* old_home = std::getenv("VESK_HOME");
  const std::optional<std::string> saved_home = old_home ? std::optional<std::string>(old_home) : std::nullopt;
  ::setenv("VESK_HOME", (data_ / "home").c_str(), 1);
  fs::create_directories(data_ / "home");
  struct Case {
    core::agents::CommitMessageStyle style;
    std::optional<std::string> instructions;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {core::agents::CommitMessageStyle::Conventional, "ignored", core::agents::kConventionalStyleText},
      {core::agents::CommitMessageStyle::Plain, std::nullopt, core::agents::kPlainStyleText},
      {core::agents::CommitMessageStyle::Custom, std::nullopt, core::agents::kPlainStyleText},
      {core::agents::CommitMessageStyle::Custom, "Say \"why\" first.\nThen what.", "Say \"why\" first.\nThen what."},
  };
  for (const Case& c : cases) {
    config::AppConfig settings = store_->current_config();
    settings.git.commit_message_agent = core::agents::CommitMessageAgent::Claude;
    settings.git.commit_message_style = c.style;
    settings.git.commit_message_instructions = c.instructions;
    store_->save_config(settings);
    const ipc::Reply reply = harness_.call("draft_pull_request_text", args(R"("base":"main")", worktree));
    EXPECT_EQ(json::to_string(reply.value),
              R"({"title":"Add drafted","body":"Because.","agentLabel":"Claude Code"})");
    EXPECT_NE(testing::read_file(prompt).find("\nStyle for the title:\n" + std::string(c.expected) +
                                              "\n\nOutput rules."),
              std::string::npos)
        << testing::read_file(prompt).substr(0, 600);
  }
  ::setenv("PATH", old_path.c_str(), 1);
  if (saved_home) {
    ::setenv("VESK_HOME", saved_home->c_str(), 1);
  } else {
    ::unsetenv("VESK_HOME");
  }
}

TEST_F(PullRequestCommands, CleanUpAfterASquashMerge) {
  const fs::path merged = add_worktree("merged");
  const std::string merged_head = testing::git(merged, {"rev-parse", "HEAD"});
  const fs::path later = add_worktree("later");
  const std::string later_head = testing::git(later, {"rev-parse", "HEAD"});
  testing::write_file(later / "more.txt", "more\n");
  testing::git(later, {"add", "."});
  testing::git(later, {"commit", "-q", "-m", "After the merge"});
  const auto cleanup = [&](const fs::path& worktree) {
    return harness_.call("clean_up_merged_worktree", "{\"repoId\":\"r1\",\"worktreePath\":" +
                                                         json::to_string(worktree.string()) + "}");
  };

  for (const std::string& rule : {view_rule("OPEN", merged_head), view_rule("MERGED", ""),
                                   view_rule("MERGED", merged_head.substr(0, 12)),
                                   std::string(R"({"args":["pr","view"],"stderr":"no pull requests found","exit":1})")}) {
    gh_.answer("[" + rule + "]");
    EXPECT_EQ(json::to_string(cleanup(merged).value),
              R"({"kind":"changeRefused","message":"the pull request is not merged"})") << rule;
    EXPECT_TRUE(fs::exists(merged));
  }

  gh_.answer("[" + view_rule("MERGED", merged_head) + "]");
  const ipc::Reply removed = cleanup(merged);
  ASSERT_TRUE(removed.ok) << json::to_string(removed.value);
  EXPECT_FALSE(fs::exists(merged));
  EXPECT_FALSE(branch_exists("merged"));

  gh_.answer("[" + view_rule("MERGED", later_head) + "]");
  const ipc::Reply kept = cleanup(later);
  ASSERT_TRUE(kept.ok) << json::to_string(kept.value);
  EXPECT_EQ(json::to_string(kept.value),
            R"({"branch":"later","branchDeleted":false,"branchKeptReason":"the branch has commits that are not merged"})");
  EXPECT_FALSE(fs::exists(later));
  EXPECT_TRUE(branch_exists("later"));
}

}  // namespace
}  // namespace vesk::desktop::pull_request
