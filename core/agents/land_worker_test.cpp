// Landing on real repositories: a team worktree and a worker's worktree of the same repository.
#include "core/agents/land_worker.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/git/run_git.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::agents {
namespace {

namespace fs = std::filesystem;
using vesk::testing::git;
using vesk::testing::GitRepo;
using vesk::testing::write_file;

// The repository's `work` clone is the team's worktree; the worker has a worktree of its own on
// branch "worker/one".
struct Team {
  Team() : repo(GitRepo::Options{.remote = false}) {
    // The merge commit is made through the program's own runner, which reads no fixture
    // environment: the identity comes from the repository's settings.
    repo.git({"config", "user.name", "Team Lead"});
    repo.git({"config", "user.email", "lead@example.com"});
    repo.git({"config", "commit.gpgsign", "false"});
    worker = repo.temp() / "worker tree";
    repo.git({"worktree", "add", "-b", "worker/one", worker.string()});
  }
  void commit_in_worker(const std::string& file, const std::string& content) const {
    write_file(worker / file, content);
    git(worker, {"add", "--", file});
    git(worker, {"commit", "-m", "worker: " + file});
  }

  GitRepo repo;
  fs::path worker;
};

TEST(LandWorker, MergesTheWorkersHeadWithAMergeCommit) {
  Team team;
  team.commit_in_worker("feature.txt", "new work\n");
  const std::string worker_head = git(team.worker, {"rev-parse", "HEAD"});
  team.repo.write("team.txt", "team work\n");
  team.repo.commit_all("team: team.txt");
  const std::string team_before = team.repo.head();

  EXPECT_EQ(land_worker(team.worker, team.repo.root()), "merged worker/one");
  EXPECT_EQ(team.repo.git({"rev-parse", "HEAD^1", "HEAD^2"}), team_before + "\n" + worker_head);
  EXPECT_EQ(team.repo.read("feature.txt"), "new work\n");
  EXPECT_EQ(team.repo.git({"status", "--porcelain"}), "");
  // The worker's branch and worktree stay as they were.
  EXPECT_EQ(git(team.worker, {"rev-parse", "HEAD"}), worker_head);
  EXPECT_EQ(git(team.worker, {"rev-parse", "--abbrev-ref", "HEAD"}), "worker/one");

  // Nothing new on the worker's side still lands, and names the branch.
  const std::string merged = team.repo.head();
  EXPECT_EQ(land_worker(team.worker, team.repo.root()), "merged worker/one");
  EXPECT_EQ(team.repo.head(), merged);
}

TEST(LandWorker, RefusesUncleanOrDetachedWorktreesBeforeMerging) {
  struct Case {
    const char* name;
    std::function<void(const Team&)> arrange;
    LandErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {"untracked file in the worker",
       [](const Team& t) { write_file(t.worker / "scratch.txt", "x"); }, LandErrorKind::Uncommitted,
       "the worker's worktree has uncommitted changes: they must be committed before landing"},
      {"staged change in the team",
       [](const Team& t) {
         t.repo.write("README.md", "staged\n");
         t.repo.git({"add", "README.md"});
       },
       LandErrorKind::Uncommitted,
       "the team's worktree has uncommitted changes: they must be committed before landing"},
      {"detached worker",
       [](const Team& t) {
         git(t.worker, {"checkout", "--detach", "HEAD"});
       },
       LandErrorKind::NotOnBranch,
       "the worker's worktree is not on a branch, so there is nothing to merge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Team team;
    team.commit_in_worker("feature.txt", "work\n");
    c.arrange(team);
    const std::string team_before = team.repo.head();
    const LandError error =
        vesk::testing::thrown<LandError>([&] { land_worker(team.worker, team.repo.root()); });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.text);
    EXPECT_EQ(team.repo.head(), team_before);
    EXPECT_FALSE(fs::exists(team.repo.root() / ".git" / "MERGE_HEAD"));
  }
}

TEST(LandWorker, ConflictIsAbortedAndLeavesNoMergeInProgress) {
  Team team;
  team.commit_in_worker("README.md", "the worker's line\n");
  team.repo.write("README.md", "the team's line\n");
  team.repo.commit_all("team: README");
  const std::string team_before = team.repo.head();

  const LandError error =
      vesk::testing::thrown<LandError>([&] { land_worker(team.worker, team.repo.root()); });
  EXPECT_EQ(error.kind(), LandErrorKind::MergeFailed);
  EXPECT_TRUE(error.message().starts_with(
      "merging worker/one did not go cleanly and was undone: git merge --no-ff --no-edit -- "))
      << error.message();
  EXPECT_EQ(team.repo.head(), team_before);
  EXPECT_FALSE(fs::exists(team.repo.root() / ".git" / "MERGE_HEAD"));
  EXPECT_EQ(team.repo.git({"status", "--porcelain"}), "");
  EXPECT_EQ(team.repo.read("README.md"), "the team's line\n");
}

TEST(LandWorker, GitFailuresBeforeTheMergeCarryTheRunnersText) {
  Team team;
  const auto outside = team.repo.temp() / "not a repository";
  fs::create_directories(outside);
  const LandError error =
      vesk::testing::thrown<LandError>([&] { land_worker(outside, team.repo.root()); });
  EXPECT_EQ(error.kind(), LandErrorKind::Git);
  EXPECT_TRUE(error.message().starts_with("git status --porcelain failed: ")) << error.message();

  // A runner of another host is used for every call, in order, and the read commit is merged;
  // outputs are trimmed of Unicode white space.
  std::vector<std::string> calls;
  const GitIn recording = [&](const fs::path& folder, const std::vector<std::string>& args) {
    std::string call = folder.string() + ":";
    for (const auto& a : args) call += " " + a;
    calls.push_back(call);
    if (args[0] == "rev-parse")
      return std::string(args[1] == "--abbrev-ref" ? "\u3000topic\u00a0\n" : " abc123 \n");
    return std::string();
  };
  EXPECT_EQ(land_worker("/w", "/t", recording), "merged topic");
  EXPECT_EQ(calls, (std::vector<std::string>{"/w: status --porcelain", "/t: status --porcelain",
                                             "/w: rev-parse --abbrev-ref HEAD",
                                             "/w: rev-parse --verify HEAD",
                                             "/t: merge --no-ff --no-edit -- abc123"}));

  // The runner's text is carried whole, also past a NUL that a hook printed.
  const std::string hook_said("hook said\0more", 14);
  struct Case {
    const char* failing;
    LandErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"status", LandErrorKind::Git, "git status failed: " + hook_said},
      {"merge", LandErrorKind::MergeFailed,
       "merging topic did not go cleanly and was undone: git merge failed: " + hook_said},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    const GitIn failing = [&](const fs::path&, const std::vector<std::string>& args) {
      if (args[0] == c.failing) throw git::GitError::failed(args[0], hook_said);
      return std::string(args[0] == "rev-parse" ? "topic" : "");
    };
    const LandError error =
        vesk::testing::thrown<LandError>([&] { land_worker("/w", "/t", failing); });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.text);
  }
}

}  // namespace
}  // namespace vesk::core::agents
