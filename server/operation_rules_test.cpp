// The host's own rules of the worktree operations (path guards, push, force push, the pull guard,
// removal) as tables through the operation dispatch, on real repositories with a bare remote.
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

// ----- path guards
// --------------------------------------------------------------------------------

using RunOperation = std::function<rpc::ResponseResult(const fs::path& root, rpc::Operation)>;

// The guards' table, each row run by `run` on a worktree with a link out of it and a file with
// a second hard link.
void check_guard_table(GitRepo& repo, const RunOperation& run) {
  const fs::path root = fs::canonical(repo.root());
  testing::TempDir outside;
  testing::write_file(outside / "secret.txt", "secret\n");
  fs::create_directory_symlink(outside.path(), root / "out");
  fs::create_symlink(outside / "secret.txt", root / "secret-link");
  repo.write("linked.txt", "two links\n");
  ASSERT_EQ(::link((root / "linked.txt").c_str(), (outside / "second").c_str()), 0);
  repo.write("linked.png", "\x89PNG\r\n\x1a\n");
  ASSERT_EQ(::link((root / "linked.png").c_str(), (outside / "second.png").c_str()), 0);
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
      // A NUL anywhere; the refusal shows it escaped.
      {op::Read{std::string("a\0b", 3)}, R"("a\0b")"},
      {op::Read{"./a"}, "./a"},
      {op::Read{"out/secret.txt"}, "out/secret.txt"},
      {op::Write{"out/secret.txt", "x", std::nullopt}, "out/secret.txt"},
      {op::Read{"secret-link"}, "secret-link"},
      {op::Read{"linked.txt"}, "linked.txt"},
      {op::Delete{"linked.txt"}, "linked.txt"},
      {op::Write{"linked.txt", "x", std::nullopt}, "linked.txt"},
      // Every operation that reads a file's bytes, or has git read them, refuses a second link.
      {op::Image{"linked.png"}, "linked.png"},
      {op::Rename{"linked.txt", "renamed.txt"}, "linked.txt"},
      {op::Diff{"linked.txt", std::nullopt, {core::changes::DiffUnstaged{}}}, "linked.txt"},
      {op::Diff{"linked.txt", std::nullopt, {core::changes::DiffHead{}}}, "linked.txt"},
      {op::Stage{{"src/a.txt", "linked.txt"}}, "linked.txt"},
      {op::Read{long_path}, long_path},
      {op::Create{"", "../x", false}, "../x"},
      {op::Diff{"a", std::string(".."), {core::changes::DiffUnstaged{}}}, ".."},
      {op::Stage{{"src/a.txt", "README.md", "/abs"}}, "/abs"},
      // Through: the walk meets no link and no second link; the core answers for the rest.
      {op::Read{"src//a.txt"}, ""},
      {op::Read{"src/./a.txt"}, ""},
      {op::Read{".gitignore"}, ""},
      {op::Read{"src/missing/deeper.txt"}, ""},
      {op::Read{longest}, ""},
      {op::Diff{"out/secret.txt", std::nullopt, {core::changes::DiffUnstaged{}}}, ""},
      {op::Diff{"secret-link", std::nullopt, {core::changes::DiffUnstaged{}}}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(rpc::write_operation(row.operation).substr(0, 80));
    const rpc::ResponseResult reply = run(root, row.operation);
    const auto* failure =
        std::get_if<rpc::RpcFailure>(&static_cast<const rpc::ResponseResult::variant&>(reply));
    if (row.refused.empty()) {
      if (failure) {
        EXPECT_FALSE(failure->message.starts_with("not a valid path inside the worktree"))
            << failure->message.substr(0, 80);
      }
    } else {
      ASSERT_TRUE(failure) << json::to_string(reply);
      EXPECT_EQ(*failure, (rpc::RpcFailure{rpc::RpcFailureKind::InvalidPath,
                                           "not a valid path inside the worktree: " + row.refused}))
          << json::to_string(reply);
    }
  }
  const rpc::ResponseResult plain = run(root, op::Read{"src/a.txt"});
  EXPECT_EQ(json::to_string(plain).find("not a valid path"), std::string::npos)
      << json::to_string(plain);
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");  // nothing of the list staged
  EXPECT_EQ(testing::read_file(outside / "second"), "two links\n");
  EXPECT_EQ(testing::read_file(outside / "secret.txt"), "secret\n");
}

TEST(ServerPathGuards, RefusedPathsNameThePathAsSent) {
  GitRepo repo;
  FolderCheckouts host({repo.temp().path()});
  check_guard_table(repo, [&](const fs::path& root, rpc::Operation operation) {
    return dispatch_operation(host, testing::remote_checkout_of(root), operation);
  });
}

// The same table on a server whose openat2 calls fail as on a kernel before 5.6 (ENOSYS) or under
// a seccomp filter (EPERM): the guards walk the path by other means and refuse the same paths.
TEST(ServerPathGuards, HoldWhereOpenat2IsRefused) {
  for (const char* refusal : {"ENOSYS", "EPERM"}) {
    SCOPED_TRACE(refusal);
    GitRepo repo;
    testing::ServerHome home(repo.temp().path());
    const fs::path mark = repo.temp() / "openat2-refused";
    testing::ServerClient server(
        kProgram, home, {"--stdio"},
        {std::string("LD_PRELOAD=") + VESK_OPENAT2_REFUSED,
         std::string("VESK_OPENAT2_REFUSAL=") + refusal, "VESK_OPENAT2_MARK=" + mark.string()});
    server.handshake();
    check_guard_table(repo, [&](const fs::path& root, rpc::Operation operation) {
      return server.call(
          rpc::request::Worktree{testing::remote_checkout_of(root), std::move(operation)});
    });
    EXPECT_TRUE(fs::exists(mark)) << "the server never called openat2";
  }
}

// On the host rename and delete act on regular files alone: a pipe passes the guards (it is
// neither a link nor a file of several links) and is refused by the work itself.
TEST(ServerFileRules, RenameAndDeleteActOnlyOnRegularFiles) {
  GitRepo repo;
  FolderCheckouts host({repo.temp().path()});
  const fs::path root = fs::canonical(repo.root());
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  repo.write("plain.txt", "p\n");
  const struct {
    rpc::Operation operation;
    std::string reply;
  } rows[] = {
      {op::Rename{"pipe", "pipe2"},
       R"({"Err":{"kind":"notAFile","message":"pipe is not a file"}})"},
      {op::Delete{"pipe"}, R"({"Err":{"kind":"notAFile","message":"pipe is not a file"}})"},
      {op::Rename{"plain.txt", "plain2.txt"}, R"({"Ok":"plain2.txt"})"},
      {op::Delete{"plain2.txt"}, R"({"Ok":null})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(rpc::write_operation(row.operation));
    EXPECT_EQ(
        json::to_string(dispatch_operation(host, testing::remote_checkout_of(root), row.operation)),
        row.reply);
  }
  EXPECT_TRUE(fs::is_fifo(root / "pipe"));
  EXPECT_FALSE(fs::exists(root / "plain2.txt"));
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

  // A later part of the branch name may begin with "-": git's safe delete still decides.
  const fs::path dashed = repo.temp() / "dashed";
  repo.git({"worktree", "add", "-q", "-b", "a/-b", dashed.string()});
  EXPECT_EQ(json::to_string(dispatch_operation(host, testing::remote_checkout_of(dashed),
                                               op::RemoveWorktree{false, std::nullopt})),
            R"({"Ok":{"branch":"a/-b","branchDeleted":true,"branchKeptReason":null}})");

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
