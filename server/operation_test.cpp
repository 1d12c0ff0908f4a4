// Every worktree operation once through vesk-server on a real repository with a bare remote, its
// reply compared with what git says afterwards; then the host's own rules (path guards, push,
// force push, the pull guard, removal) as tables through the operation dispatch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "server/operation_dispatch.hpp"
#include "testing/git_repo.hpp"
#include "testing/server_client.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
namespace op = rpc::operation;
using testing::GitRepo;

const fs::path kProgram = VESK_SERVER_PROGRAM;

std::string describe(const rpc::ResponseResult& reply) {
  return json::to_string(reply);
}

const json::Value* value_in(const rpc::ResponseResult& reply) {
  return std::get_if<json::Value>(&static_cast<const rpc::ResponseResult::variant&>(reply));
}

template <class Op>
typename Op::Result result_of(const rpc::ResponseResult& reply) {
  const json::Value* value = value_in(reply);
  if (!value) throw std::runtime_error("a failure: " + describe(reply));
  return rpc::read_result<Op>(*value);
}

rpc::RpcFailure failure_in(const rpc::ResponseResult& reply) {
  const auto* failure =
      std::get_if<rpc::RpcFailure>(&static_cast<const rpc::ResponseResult::variant&>(reply));
  if (!failure) {
    ADD_FAILURE() << "expected a failure, got " << describe(reply);
    return {};
  }
  return *failure;
}

TEST(ServerOperations, EachOperationOnceAgainstGit) {
  GitRepo repo;
  testing::ServerHome home(repo.temp().path());
  testing::ServerClient server(kProgram, home);
  server.handshake();
  const fs::path root = repo.root();
  auto run = [&](rpc::Operation operation) {
    return server.call(rpc::request::Worktree{testing::remote_checkout_of(root), std::move(operation)});
  };

  struct Row {
    const char* name;
    rpc::Operation operation;
    std::function<void(const rpc::ResponseResult&)> check;
  };
  const std::vector<Row> rows = {
      {"status of a clean worktree", op::Status{},
       [&](const auto& r) {
         EXPECT_EQ(json::to_string(*value_in(r)), "[[],\"" + repo.head() + "\"]");
       }},
      {"create", op::Create{"", "notes.md", false},
       [&](const auto& r) {
         EXPECT_EQ(result_of<op::Create>(r), "notes.md");
         EXPECT_TRUE(fs::is_regular_file(root / "notes.md"));
       }},
      {"create in a folder", op::Create{"", "docs", true},
       [&](const auto& r) { EXPECT_EQ(result_of<op::Create>(r), "docs"); }},
      {"write", op::Write{"notes.md", "hello notes\n", std::nullopt},
       [&](const auto& r) {
         EXPECT_EQ(result_of<op::Write>(r).content, "hello notes\n");
         EXPECT_EQ(repo.read("notes.md"), "hello notes\n");
       }},
      {"write over a stale hash", op::Write{"notes.md", "other\n", "0000"},
       [&](const auto& r) {
         EXPECT_EQ(failure_in(r).kind, rpc::RpcFailureKind::FileChanged);
         EXPECT_EQ(repo.read("notes.md"), "hello notes\n");
       }},
      {"read", op::Read{"notes.md"},
       [&](const auto& r) { EXPECT_EQ(result_of<op::Read>(r).content, "hello notes\n"); }},
      {"directory", op::Directory{""},
       [&](const auto& r) {
         std::vector<std::string> names;
         for (const auto& e : result_of<op::Directory>(r).entries) names.push_back(e.name);
         EXPECT_NE(std::find(names.begin(), names.end(), "notes.md"), names.end());
         EXPECT_NE(std::find(names.begin(), names.end(), "README.md"), names.end());
       }},
      {"search", op::Search{"", "notes", false, false},
       [&](const auto& r) {
         const auto matches = result_of<op::Search>(r);
         ASSERT_FALSE(matches.empty());
         EXPECT_EQ(matches.front().path, "notes.md");
       }},
      {"status with an untracked file", op::Status{},
       [&](const auto& r) {
         const auto [files, head] = result_of<op::Status>(r);
         ASSERT_EQ(files.size(), 1u);
         EXPECT_EQ(files[0].path, "notes.md");
         EXPECT_EQ(head, repo.head());
       }},
      {"stage", op::Stage{{"notes.md"}},
       [&](const auto& r) {
         EXPECT_EQ(*value_in(r), json::Value());
         EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "notes.md");
       }},
      {"diff of the staged file", op::Diff{"notes.md", std::nullopt, {core::changes::DiffStaged{}}},
       [&](const auto& r) {
         EXPECT_EQ(result_of<op::Diff>(r).modified, std::optional<std::string>("hello notes\n"));
       }},
      {"unstage", op::Unstage{"notes.md", std::nullopt},
       [&](const auto& r) {
         EXPECT_EQ(*value_in(r), json::Value());
         EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
       }},
      {"stage again", op::Stage{{"notes.md"}}, [&](const auto&) {}},
      {"commit", op::Commit{"Add notes", "Why they matter.", false, false},
       [&](const auto& r) {
         EXPECT_EQ(*value_in(r), json::Value());
         EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Add notes");
       }},
      {"lastMessage", op::LastMessage{},
       [&](const auto& r) {
         EXPECT_EQ(json::to_string(*value_in(r)),
                   R"({"summary":"Add notes","description":"Why they matter."})");
       }},
      {"history", op::History{5},
       [&](const auto& r) {
         const auto entries = result_of<op::History>(r);
         ASSERT_EQ(entries.size(), 2u);
         EXPECT_EQ(entries[0].hash, repo.head());
         EXPECT_FALSE(entries[0].pushed);
       }},
      {"branch", op::Branch{},
       [&](const auto& r) {
         const auto sync = result_of<op::Branch>(r);
         EXPECT_EQ(sync.branch, std::optional<std::string>("main"));
         EXPECT_EQ(sync.ahead, 1u);
       }},
      {"push", op::Push{},
       [&](const auto& r) {
         EXPECT_EQ(*value_in(r), json::Value()) << describe(r);
         EXPECT_EQ(testing::git(repo.remote(), {"rev-parse", "main"}), repo.head());
       }},
      {"fetch", op::Fetch{}, [&](const auto& r) { EXPECT_EQ(*value_in(r), json::Value()); }},
      {"pull on a clean worktree", op::Pull{core::changes::PullKind::FastForward},
       [&](const auto& r) { EXPECT_EQ(*value_in(r), json::Value()) << describe(r); }},
      {"rename", op::Rename{"notes.md", "renamed.md"},
       [&](const auto& r) {
         EXPECT_EQ(result_of<op::Rename>(r), "renamed.md");
         EXPECT_TRUE(fs::exists(root / "renamed.md"));
       }},
      {"delete", op::Delete{"renamed.md"},
       [&](const auto& r) {
         EXPECT_EQ(*value_in(r), json::Value());
         EXPECT_FALSE(fs::exists(root / "renamed.md"));
       }},
      {"discard", op::Discard{{"notes.md"}},
       [&](const auto& r) {
         EXPECT_EQ(*value_in(r), json::Value()) << describe(r);
         EXPECT_EQ(repo.read("notes.md"), "hello notes\n");
       }},
      {"beginTurn", op::BeginTurn{},
       [&](const auto& r) { EXPECT_EQ(result_of<op::BeginTurn>(r).head, repo.head()); }},
      {"ports", op::Ports{},
       [&](const auto& r) { EXPECT_EQ(json::to_string(*value_in(r)), "[]"); }},
      {"removing the main worktree", op::RemoveWorktree{false, std::nullopt},
       [&](const auto& r) {
         EXPECT_EQ(failure_in(r), (rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused,
                                                   "the main worktree cannot be removed"}));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.check(run(row.operation));
  }

  // An image travels as base64; a turn that began before a change reports it.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  repo.write("pixel.png", png);
  EXPECT_EQ(result_of<op::Image>(run(op::Image{"pixel.png"})).data, "iVBORw0KGgoAAAANSUhEUg==");
  const auto begin = result_of<op::BeginTurn>(run(op::BeginTurn{}));
  repo.write("README.md", "changed in the turn\n");
  const auto changes =
      result_of<op::EndTurn>(run(op::EndTurn{begin, core::turns::TurnWindow{0, 0, false}}));
  EXPECT_NE(json::to_string(changes).find("README.md"), std::string::npos)
      << json::to_string(changes);

  const auto files = result_of<op::CommitFiles>(run(op::CommitFiles{repo.head()}));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "notes.md");

  // A new worktree beside this one, and its work landed back here.
  const fs::path beside = fs::canonical(repo.temp().path()) / "beside";
  const auto created =
      result_of<op::CreateWorktree>(run(op::CreateWorktree{beside.string(), "feature"}));
  EXPECT_EQ(created.path, beside.string());
  EXPECT_EQ(created.branch, std::optional<std::string>("feature"));
  EXPECT_EQ(created.head, repo.head());
  testing::write_file(beside / "feature.txt", "feature\n");
  testing::git(beside, {"add", "feature.txt"});
  testing::git(beside, {"commit", "-q", "-m", "feature"});
  repo.git({"checkout", "-q", "--", "README.md"});
  fs::remove(root / "pixel.png");
  EXPECT_EQ(result_of<op::Land>(run(op::Land{created})), "merged feature");
  EXPECT_TRUE(fs::exists(root / "feature.txt"));

  // A checkout that is no longer the registered worktree fails every method, ports included.
  rpc::RemoteCheckout replaced = testing::remote_checkout_of(root);
  replaced.git_identity = "0:0";
  const rpc::ResponseResult outside = server.call(rpc::request::Worktree{replaced, op::Ports{}});
  EXPECT_EQ(failure_in(outside),
            (rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused, kNotRegisteredText}));
}

// ----- path guards
// --------------------------------------------------------------------------------

TEST(ServerPathGuards, RefusedPathsNameThePathAsSent) {
  GitRepo repo;
  const fs::path root = fs::canonical(repo.root());
  FolderCheckouts host({repo.temp().path()});
  testing::TempDir outside;
  testing::write_file(outside / "secret.txt", "secret\n");
  fs::create_directory_symlink(outside.path(), root / "out");
  repo.write("linked.txt", "two links\n");
  ASSERT_EQ(::link((root / "linked.txt").c_str(), (outside / "second").c_str()), 0);
  repo.write("src/a.txt", "a\n");

  struct Row {
    rpc::Operation operation;
    std::string refused;  // the path in the refusal; empty when the guard lets it through
  };
  const std::string long_path(4097, 'a');
  std::string longest;  // 4096 bytes of plain names
  while (longest.size() < 4096 - 201) longest += std::string(200, 'a') + "/";
  longest += std::string(4096 - longest.size(), 'b');
  const std::vector<Row> rows = {
      {op::Read{"../x"}, "../x"},
      {op::Read{"/etc/passwd"}, "/etc/passwd"},
      {op::Read{".GIT/config"}, ".GIT/config"},
      {op::Read{"src/.Git/hooks"}, "src/.Git/hooks"},
      {op::Read{"a\\b"}, "a\\b"},
      {op::Read{"./a"}, "./a"},
      {op::Read{"out/secret.txt"}, "out/secret.txt"},
      {op::Read{"linked.txt"}, "linked.txt"},
      {op::Delete{"linked.txt"}, "linked.txt"},
      {op::Write{"linked.txt", "x", std::nullopt}, "linked.txt"},
      {op::Read{long_path}, long_path},
      {op::Create{"", "../x", false}, "../x"},
      {op::Diff{"a", std::string(".."), {core::changes::DiffUnstaged{}}}, ".."},
      {op::Stage{{"src/a.txt", "README.md", "/abs"}}, "/abs"},
      // Through: the walk meets no link and no second link; the core answers for the rest.
      {op::Read{"src//a.txt"}, ""},
      {op::Read{"src/./a.txt"}, ""},
      {op::Read{".gitignore"}, ""},
      {op::Read{longest}, ""},
      {op::Diff{"out/secret.txt", std::nullopt, {core::changes::DiffUnstaged{}}}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(rpc::write_operation(row.operation).substr(0, 80));
    const rpc::ResponseResult reply = dispatch_operation(host, testing::remote_checkout_of(root), row.operation);
    const auto* failure =
        std::get_if<rpc::RpcFailure>(&static_cast<const rpc::ResponseResult::variant&>(reply));
    if (row.refused.empty()) {
      if (failure) {
        EXPECT_FALSE(failure->message.starts_with("not a valid path inside the worktree"))
            << failure->message.substr(0, 80);
      }
    } else {
      ASSERT_TRUE(failure) << describe(reply);
      EXPECT_EQ(*failure,
                (rpc::RpcFailure{rpc::RpcFailureKind::InvalidPath,
                                 "not a valid path inside the worktree: " + row.refused}));
    }
  }
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");  // nothing of the list staged
  EXPECT_EQ(testing::read_file(outside / "second"), "two links\n");
}

// ----- push, force push, pull guard
// -----------------------------------------------------------------

TEST(ServerPush, PushesOnlyTheBranchToItsNamesake) {
  GitRepo repo;
  const fs::path root = fs::canonical(repo.root());
  FolderCheckouts host({repo.temp().path()});
  auto run = [&](rpc::Operation operation) {
    return dispatch_operation(host, testing::remote_checkout_of(root), operation);
  };
  auto refused = [](std::string text) {
    return rpc::ResponseResult(
        rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused, std::move(text)});
  };

  // A first push of a new branch publishes it and tracks it; its tag stays home.
  repo.git({"switch", "-q", "-c", "feature"});
  repo.write("f.txt", "f\n");
  repo.commit_all("feature work");
  repo.git({"tag", "v1"});
  EXPECT_EQ(run(op::ForcePush{}), refused("Publish the branch before force pushing."));
  EXPECT_EQ(run(op::Push{}), rpc::ResponseResult(json::Value()));
  EXPECT_EQ(testing::git(repo.remote(), {"rev-parse", "feature"}), repo.head());
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "feature@{upstream}"}), "origin/feature");
  EXPECT_EQ(testing::git(repo.remote(), {"tag", "--list"}), "");

  // A force push after an amend leases exactly the commit it replaces.
  const std::string pushed = repo.head();
  repo.git({"commit", "-q", "--amend", "-m", "feature work, amended"});
  EXPECT_EQ(run(op::ForcePush{}), rpc::ResponseResult(json::Value()));
  EXPECT_EQ(testing::git(repo.remote(), {"rev-parse", "feature"}), repo.head());
  EXPECT_NE(repo.head(), pushed);

  // Someone else's commit on the remote branch is never overwritten.
  const fs::path other = repo.clone("other");
  testing::git(other, {"switch", "-q", "feature"});
  testing::write_file(other / "theirs.txt", "theirs\n");
  testing::git(other, {"add", "theirs.txt"});
  testing::git(other,
               {"-c", "user.name=O", "-c", "user.email=o@x", "commit", "-q", "-m", "theirs"});
  testing::git(other, {"push", "-q", "origin", "feature"});
  repo.git({"fetch", "-q"});
  EXPECT_EQ(run(op::ForcePush{}),
            refused("The remote branch has changes this checkout did not rewrite. Fetch and "
                    "review it before pushing."));

  // A branch tracking another branch name, or a local branch, is pushed from the terminal.
  repo.git({"switch", "-q", "-c", "topic", "--track", "origin/main"});
  EXPECT_EQ(run(op::Push{}),
            refused("Push through the remote terminal when the upstream uses another branch."));
  repo.git({"switch", "-q", "-c", "local", "--track", "main"});
  EXPECT_EQ(run(op::Push{}),
            refused("Push through the remote terminal when the upstream uses another branch."));

  repo.git({"switch", "-q", "--detach"});
  EXPECT_EQ(run(op::Push{}), refused("Choose a named Git branch before pushing."));

  GitRepo lonely(GitRepo::Options{.remote = false});
  FolderCheckouts lonely_host({lonely.temp().path()});
  EXPECT_EQ(dispatch_operation(lonely_host, testing::remote_checkout_of(lonely.root()), op::Push{}),
            refused("Configure a Git remote before pushing."));
}

TEST(ServerPull, RefusesChangesAndUnfinishedOperations) {
  GitRepo repo;
  const fs::path root = fs::canonical(repo.root());
  FolderCheckouts host({repo.temp().path()});
  const rpc::Operation pull = op::Pull{core::changes::PullKind::FastForward};
  repo.write("untracked.txt", "u\n");
  EXPECT_EQ(dispatch_operation(host, testing::remote_checkout_of(root), pull),
            rpc::ResponseResult(
                rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused,
                                "Commit or stash the remote worktree's changes before pulling."}));
  fs::remove(root / "untracked.txt");
  testing::write_file(root / ".git" / "MERGE_HEAD", repo.head() + "\n");
  EXPECT_EQ(
      dispatch_operation(host, testing::remote_checkout_of(root), pull),
      rpc::ResponseResult(rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused,
                                          "Finish the existing Git operation on the host first."}));
}

// ----- removal
// ------------------------------------------------------------------------------------

TEST(ServerRemoval, RemovesLinkedWorktreesAndSaysWhatBecameOfTheBranch) {
  GitRepo repo;
  FolderCheckouts host({repo.temp().path()});
  const fs::path linked = repo.temp() / "linked";
  repo.git({"worktree", "add", "-q", "-b", "work", linked.string()});
  testing::write_file(linked / "scratch.txt", "not committed\n");
  const rpc::RemoteCheckout checkout = testing::remote_checkout_of(linked);

  EXPECT_EQ(dispatch_operation(host, checkout, op::RemoveWorktree{false, std::nullopt}),
            rpc::ResponseResult(rpc::RpcFailure{rpc::RpcFailureKind::WorktreeHasChanges,
                                                "the worktree has uncommitted changes"}));
  EXPECT_TRUE(fs::exists(linked));
  EXPECT_EQ(dispatch_operation(host, checkout, op::RemoveWorktree{false, "ABC"}),
            rpc::ResponseResult(rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused,
                                                "the pull request is not merged"}));

  const rpc::ResponseResult removed =
      dispatch_operation(host, checkout, op::RemoveWorktree{true, std::nullopt});
  EXPECT_EQ(json::to_string(removed),
            R"({"Ok":{"branch":"work","branchDeleted":true,"branchKeptReason":null}})");
  EXPECT_FALSE(fs::exists(linked));

  // A detached worktree whose branch keeps unmerged work.
  const fs::path detached = repo.temp() / "detached";
  repo.git({"worktree", "add", "-q", "--detach", detached.string()});
  EXPECT_EQ(json::to_string(dispatch_operation(host, testing::remote_checkout_of(detached),
                                               op::RemoveWorktree{false, std::nullopt})),
            R"({"Ok":{"branch":null,"branchDeleted":false,"branchKeptReason":null}})");
  const fs::path ahead = repo.temp() / "ahead";
  repo.git({"worktree", "add", "-q", "-b", "ahead", ahead.string()});
  testing::write_file(ahead / "more.txt", "more\n");
  testing::git(ahead, {"add", "more.txt"});
  testing::git(ahead, {"commit", "-q", "-m", "more"});
  EXPECT_EQ(json::to_string(dispatch_operation(host, testing::remote_checkout_of(ahead),
                                               op::RemoveWorktree{false, std::nullopt})),
            R"({"Ok":{"branch":"ahead","branchDeleted":false,)"
            R"("branchKeptReason":"the branch has commits that are not merged"}})");
}

}  // namespace
}  // namespace vesk::server
