// createWorktree and land on real repositories, also when the repository and the home folder are
// configured to run programs.
#include <gtest/gtest.h>

#include "server/host/checkout_error.hpp"
#include "server/host/checkout_inspection.hpp"
#include "server/host/worktree_creation.hpp"
#include "server/host/worktree_landing.hpp"
#include "testing/git_repo.hpp"
#include "testing/hostile_git.hpp"
#include "testing/thrown.hpp"

namespace vesk::server::host {
namespace {

using vesk::testing::GitRepo;
using vesk::testing::HostileGit;
using vesk::testing::ScopedEnv;
using vesk::testing::TempDir;

std::string create_refusal(const GitRepo& repo, const std::string& path,
                           const std::string& branch = "fresh") {
  return vesk::testing::failure_text<CheckoutError>(
      [&] { handle_create_worktree(repo.root(), path, branch); });
}

TEST(CreateWorktree, AddsABranchAtHeadBesideTheWorktree) {
  GitRepo repo;
  const auto target = repo.temp() / "fresh";
  for (const std::string& sent : {target.native() + "/", target.native() + "/."}) {
    SCOPED_TRACE(sent);
    const auto created = handle_create_worktree(repo.root(), sent, "fresh");
    EXPECT_EQ(created.path, target.native());
    EXPECT_EQ(created.branch, "fresh");
    EXPECT_EQ(created.head, repo.head());
    EXPECT_EQ(created.git_identity, inspect_checkout(repo.root().native()).git_identity);
    EXPECT_EQ(vesk::testing::read_file(target / "README.md"), "hello\n");
    repo.git({"worktree", "remove", target.native()});
    repo.git({"branch", "-D", "fresh"});
  }
}

TEST(CreateWorktree, Refusals) {
  GitRepo repo;
  const auto& temp = repo.temp().path();
  vesk::testing::write_file(temp / "a-file", "x");
  std::filesystem::create_directory(temp / "a-dir");
  std::filesystem::create_symlink(temp / "nowhere", temp / "dangling");
  std::filesystem::create_directory_symlink(repo.root(), temp / "into-work");
  std::filesystem::create_directory(temp / ".git");
  const std::string outside(texts::kOutsideWorktree);
  const struct {
    std::string path;
    std::string branch;
    std::string text;
  } cases[] = {
      {(temp / "x").native(), "HEAD", std::string(texts::kBadBranch)},
      {"relative", "fresh", std::string(texts::kAbsolutePath)},
      {"/srv/..", "fresh", std::string(texts::kNewWorktreeDir)},
      {"/", "fresh", std::string(texts::kNewWorktreeDir)},
      {(temp / "missing/new").native(), "fresh", "remote checkout I/O: No such file or directory"},
      {(temp / "a-file").native(), "fresh", outside},
      {(temp / "a-dir").native(), "fresh", outside},
      {(temp / "dangling").native(), "fresh", outside},
      {(repo.root() / "inside").native(), "fresh", outside},
      {(temp / "into-work/inside").native(), "fresh", outside},
      {repo.root().native(), "fresh", outside},
      {(temp / ".git/new").native(), "fresh", outside},
      {(temp / "caf\xe9").native(), "fresh", std::string(texts::kNotUtf8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(create_refusal(repo, c.path, c.branch), c.text);
  }
  // Nothing was added by any refused request, the non-UTF-8 one included.
  EXPECT_EQ(
      repo.git({"worktree", "list", "--porcelain"}),
      "worktree " + repo.root().native() + "\nHEAD " + repo.head() + "\nbranch refs/heads/main");
  EXPECT_EQ(repo.git({"branch", "--list", "fresh"}), "");
  EXPECT_FALSE(std::filesystem::exists(temp / "caf\xe9"));
  // A git failure is passed on: the branch exists already.
  EXPECT_TRUE(create_refusal(repo, (temp / "other").native(), "main").starts_with("git "));
}

struct LandFixture {
  GitRepo repo;
  std::filesystem::path worker_path = repo.temp() / "worker";
  LandFixture() {
    repo.git({"worktree", "add", "-q", "-b", "worker", worker_path.native()});
    vesk::testing::write_file(worker_path / "work.txt", "done\n");
    vesk::testing::git(worker_path, {"add", "work.txt"});
    vesk::testing::git(worker_path, {"commit", "-q", "-m", "work"});
  }
  rpc::RemoteCheckout team() const { return inspect_checkout(repo.root().native()); }
  rpc::RemoteCheckout worker() const { return inspect_checkout(worker_path.native()); }
  rpc::RpcFailure failure(const rpc::RemoteCheckout& from) const {
    try {
      land_worktree(from, team(), repo.root());
    } catch (const rpc::RpcFailureError& error) {
      return error.failure();
    }
    return {rpc::RpcFailureKind::Internal, "(no failure)"};
  }
};

rpc::RpcFailure refused(std::string_view text) {
  return {rpc::RpcFailureKind::ChangeRefused, std::string(text)};
}

TEST(LandWorktree, MergesTheWorkersCommit) {
  LandFixture f;
  EXPECT_EQ(land_worktree(f.worker(), f.team(), f.repo.root()), "merged worker");
  EXPECT_EQ(f.repo.read("work.txt"), "done\n");
  EXPECT_EQ(f.repo.git({"rev-list", "--count", "--merges", "HEAD"}), "1");
}

TEST(LandWorktree, Refusals) {
  LandFixture f;
  const auto other_clone = f.repo.clone("other");
  EXPECT_EQ(f.failure(f.team()), refused(texts::kLandDistinct));
  EXPECT_EQ(f.failure(inspect_checkout(other_clone.native())), refused(texts::kLandDistinct));
  auto stale = f.worker();
  stale.git_identity = "1:1";
  EXPECT_EQ(f.failure(stale), refused(texts::kNotRegistered));

  vesk::testing::write_file(f.worker_path / "untracked.txt", "x");
  EXPECT_EQ(f.failure(f.worker()),
            refused("the worker's worktree has uncommitted changes: they must be committed before "
                    "landing"));
  std::filesystem::remove(f.worker_path / "untracked.txt");

  vesk::testing::write_file(f.repo.root() / ".git/MERGE_HEAD", "x\n");
  EXPECT_EQ(f.failure(f.worker()), refused(texts::kUnfinishedOperation));
  std::filesystem::remove(f.repo.root() / ".git/MERGE_HEAD");

  f.repo.git({"config", "merge.custom.driver", "true"});
  EXPECT_EQ(f.failure(f.worker()), refused(texts::kMergeDriver));
  f.repo.git({"config", "--unset", "merge.custom.driver"});
  EXPECT_EQ(f.repo.git({"rev-list", "--count", "--merges", "HEAD"}), "0");
}

TEST(LandWorktree, AConflictIsUndone) {
  LandFixture f;
  f.repo.write("work.txt", "mine\n");
  f.repo.commit_all("conflicting");
  const std::string before = f.repo.head();
  const auto failure = f.failure(f.worker());
  EXPECT_EQ(failure.kind, rpc::RpcFailureKind::ChangeRefused);
  EXPECT_TRUE(failure.message.starts_with("merging worker did not go cleanly and was undone: git "))
      << failure.message;
  EXPECT_EQ(f.repo.head(), before);
  EXPECT_EQ(f.repo.git({"status", "--porcelain"}), "");
}

TEST(HostileConfiguration, InspectCreateAndLandRunNothingItNames) {
  TempDir home;
  HostileGit hostile(home / "hostile");
  LandFixture f;
  f.repo.write(".gitattributes", HostileGit::kAttributes);
  f.repo.write("data.txt", "payload\n");
  f.repo.commit_all("filtered files");
  hostile.arm_repository(f.repo.root() / ".git");
  vesk::testing::write_file(home / ".gitconfig", hostile.config("ssh://"));
  ScopedEnv home_env("HOME", home.path().native());
  ScopedEnv ssh_env("GIT_SSH_COMMAND", hostile.script("git-ssh-command").native());

  const auto team = inspect_checkout(f.repo.root().native());
  const auto created =
      handle_create_worktree(f.repo.root(), (f.repo.temp() / "created").native(), "created");
  EXPECT_EQ(vesk::testing::read_file(f.repo.temp() / "created/data.txt"), "payload\n");
  EXPECT_EQ(land_worktree(f.worker(), team, f.repo.root()), "merged worker");
  EXPECT_EQ(hostile.ran(), std::vector<std::string>{});

  // The same configuration does run programs for plain git, so the absence above means something.
  vesk::testing::git_status(f.repo.root(), {"checkout", "-q", "-b", "control"});
  EXPECT_NE(hostile.ran(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vesk::server::host
