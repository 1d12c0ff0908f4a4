#include "core/changes/branch_sync.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/changes/change_error.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::changes {
namespace {

using testing::GitRepo;
using testing::thrown;

void commit_in(const std::filesystem::path& dir, const std::string& file,
               const std::string& content) {
  testing::write_file(dir / file, content);
  testing::git(dir, {"add", "-A"});
  testing::git(dir, {"commit", "-q", "-m", "change " + file});
}

// Someone else commits `file` in a clone named `name` and pushes it; returns that clone.
std::filesystem::path push_from_clone(const GitRepo& repo, const std::string& name,
                                      const std::string& file, const std::string& content) {
  std::filesystem::path clone = repo.clone(name);
  commit_in(clone, file, content);
  testing::git(clone, {"push", "-q"});
  return clone;
}

TEST(BranchTracking, FieldsAndCounts) {
  struct Case {
    std::string output;
    std::optional<BranchTracking> expected;
  };
  for (const Case& c : {
           Case{" \trefs/heads/a\t\t\n*\trefs/heads/main\torigin/main\tahead 3, behind 2",
                BranchTracking{"main", "origin/main", 3, 2}},
           Case{"*\trefs/heads/main\torigin/main\tbehind 5\r\n",
                BranchTracking{"main", "origin/main", 0, 5}},
           Case{"*\trefs/heads/main\torigin/main\tgone",
                BranchTracking{"main", "origin/main", 0, 0}},
           Case{"*\trefs/heads/main\torigin/main\tahead x",
                BranchTracking{"main", "origin/main", 0, 0}},
           Case{"*\trefs/heads/feature/x", BranchTracking{"feature/x", std::nullopt, 0, 0}},
           Case{" \trefs/heads/main\t\t", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(parse_branch_tracking(c.output), c.expected) << c.output;
  }
  EXPECT_EQ(choose_push_remote("upstream\norigin\n"), "origin");
  EXPECT_EQ(choose_push_remote("upstream\nfork"), "upstream");
  EXPECT_EQ(choose_push_remote("\n  \n"), std::nullopt);
}

TEST(BranchSync, ReadsEveryShapeOfBranch) {
  GitRepo repo;
  EXPECT_EQ(read_branch_sync(repo.root()),
            (BranchSync{"main", "origin/main", 0, 0, "origin", false}));

  repo.git({"checkout", "-q", "--detach"});
  EXPECT_EQ(read_branch_sync(repo.root()),
            (BranchSync{std::nullopt, std::nullopt, 0, 0, "origin", false}));

  GitRepo unborn({.remote = false, .initial_commit = false});
  EXPECT_EQ(read_branch_sync(unborn.root()),
            (BranchSync{"main", std::nullopt, 0, 0, std::nullopt, false}));

  testing::TempDir plain;
  EXPECT_EQ(thrown<ChangeError>([&] { read_branch_sync(plain.path()); }).kind(),
            ChangeError::Kind::Git);
}

TEST(BranchSync, FetchPullAndPushFollowTheRemote) {
  GitRepo repo;
  auto other = repo.clone("other");
  commit_in(other, "theirs.txt", "1\n");
  commit_in(other, "theirs2.txt", "2\n");
  testing::git(other, {"push", "-q"});

  fetch_branch_remote(repo.root());
  EXPECT_EQ(read_branch_sync(repo.root()).behind, 2u);
  pull_branch_body(repo.root(), PullKind::FastForward);
  EXPECT_EQ(repo.head(), testing::git(other, {"rev-parse", "HEAD"}));

  commit_in(repo.root(), "mine.txt", "m\n");
  EXPECT_EQ(read_branch_sync(repo.root()).ahead, 1u);
  push_branch_body(repo.root());
  EXPECT_EQ(read_branch_sync(repo.root()),
            (BranchSync{"main", "origin/main", 0, 0, "origin", false}));

  // A branch never pushed is published with its upstream set.
  repo.git({"checkout", "-q", "-b", "feature"});
  commit_in(repo.root(), "feature.txt", "f\n");
  EXPECT_FALSE(read_branch_sync(repo.root()).upstream);
  push_branch_body(repo.root());
  EXPECT_EQ(read_branch_sync(repo.root()).upstream, "origin/feature");
}

TEST(BranchSync, FastForwardRefusesDivergedBranches) {
  GitRepo repo;
  auto other = push_from_clone(repo, "other", "theirs.txt", "t\n");
  commit_in(repo.root(), "mine.txt", "m\n");
  const std::string before = repo.head();
  auto error = thrown<ChangeError>([&] { pull_branch_body(repo.root(), PullKind::FastForward); });
  EXPECT_EQ(error.kind(), ChangeError::Kind::Git);
  EXPECT_EQ(repo.head(), before);

  pull_branch_body(repo.root(), PullKind::Rebase);
  EXPECT_EQ(repo.git({"rev-parse", "HEAD~1"}), testing::git(other, {"rev-parse", "HEAD"}));
  EXPECT_EQ(repo.read("mine.txt"), "m\n");
}

TEST(BranchSync, RebaseConflictLeavesNothingInProgress) {
  GitRepo repo;
  push_from_clone(repo, "other", "README.md", "theirs\n");
  commit_in(repo.root(), "README.md", "mine\n");
  const std::string before = repo.head();

  auto error = thrown<ChangeError>([&] { pull_branch_body(repo.root(), PullKind::Rebase); });
  EXPECT_EQ(error.kind(), ChangeError::Kind::Git);
  EXPECT_NE(error.message().find("git pull --rebase failed"), std::string::npos) << error.message();
  EXPECT_FALSE(std::filesystem::exists(repo.root() / ".git" / "rebase-merge"));
  EXPECT_FALSE(std::filesystem::exists(repo.root() / ".git" / "rebase-apply"));
  EXPECT_EQ(repo.head(), before);
  EXPECT_EQ(repo.read("README.md"), "mine\n");
}

TEST(BranchSync, UsersOwnRebaseIsNeverAborted) {
  GitRepo repo;
  push_from_clone(repo, "other", "README.md", "theirs\n");
  commit_in(repo.root(), "README.md", "mine\n");
  repo.git({"fetch", "-q"});
  EXPECT_NE(testing::git_status(repo.root(), {"rebase", "origin/main"}),
            0);  // stops at the conflict
  ASSERT_TRUE(std::filesystem::exists(repo.root() / ".git" / "rebase-merge"));

  auto error = thrown<ChangeError>([&] { pull_branch_body(repo.root(), PullKind::Rebase); });
  EXPECT_EQ(error.kind(), ChangeError::Kind::Refused);
  EXPECT_EQ(error.message(), "a rebase is already in progress; finish or abort it first");
  EXPECT_TRUE(std::filesystem::exists(repo.root() / ".git" / "rebase-merge"));
}

TEST(BranchSync, RewrittenBranchNeedsForcePushWithLease) {
  GitRepo repo;
  commit_in(repo.root(), "a.txt", "a\n");
  repo.git({"push", "-q"});
  repo.git({"commit", "-q", "--amend", "-m", "amended"});
  BranchSync sync = read_branch_sync(repo.root());
  EXPECT_EQ(sync.ahead, 1u);
  EXPECT_EQ(sync.behind, 1u);
  EXPECT_TRUE(sync.rewritten);
  EXPECT_EQ(thrown<ChangeError>([&] { push_branch_body(repo.root()); }).kind(),
            ChangeError::Kind::Git);
  force_push_branch_body(repo.root());
  EXPECT_EQ(repo.git({"rev-parse", "origin/main"}), repo.head());

  // The lease: a remote that moved since our last fetch is not overwritten.
  auto racer = push_from_clone(repo, "racer", "race.txt", "r\n");
  repo.git({"commit", "-q", "--amend", "-m", "amended again"});
  EXPECT_EQ(thrown<ChangeError>([&] { force_push_branch_body(repo.root()); }).kind(),
            ChangeError::Kind::Git);
  EXPECT_EQ(testing::git(repo.remote(), {"rev-parse", "main"}), testing::git(racer, {"rev-parse", "HEAD"}));
  repo.git({"reset", "-q", "--hard", "origin/main"});
  repo.git({"pull", "-q", "--ff-only"});

  // The same counts because someone else pushed are not a rewrite.
  push_from_clone(repo, "other", "b.txt", "b\n");
  commit_in(repo.root(), "c.txt", "c\n");
  repo.git({"fetch", "-q"});
  sync = read_branch_sync(repo.root());
  EXPECT_EQ(sync.ahead, 1u);
  EXPECT_EQ(sync.behind, 1u);
  EXPECT_FALSE(sync.rewritten);
}

TEST(BranchSync, ActionsWithoutAPlaceToGo) {
  GitRepo local({.remote = false});
  fetch_branch_remote(local.root());  // no remote: nothing to do
  struct Case {
    std::function<void()> action;
    ChangeError::Kind kind;
    std::string message;
  };
  GitRepo repo;
  repo.git({"checkout", "-q", "-b", "unpushed"});
  GitRepo detached;
  detached.git({"checkout", "-q", "--detach"});
  for (const Case& c : {
           Case{[&] { push_branch_body(local.root()); }, ChangeError::Kind::PushUnavailable,
                "there is no remote to push to"},
           Case{[&] { pull_branch_body(local.root(), PullKind::Rebase); },
                ChangeError::Kind::PushUnavailable, "the branch has no upstream to pull from"},
           Case{[&] { force_push_branch_body(repo.root()); }, ChangeError::Kind::PushUnavailable,
                "the branch has no upstream to replace"},
           Case{[&] { push_branch_body(detached.root()); }, ChangeError::Kind::PushUnavailable,
                "the branch is detached"},
           Case{[&] { force_push_branch_body(detached.root()); },
                ChangeError::Kind::PushUnavailable, "the branch is detached"},
       }) {
    ChangeError e = thrown<ChangeError>(c.action);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.message(), c.message);
  }
  EXPECT_FALSE(read_branch_sync(repo.root()).upstream)
      << "the force push must not have published the branch";
}

TEST(BranchSync, RemoteNamesThatReadAsOptionsRunNothing) {
  GitRepo repo({.remote = false});
  auto marker = repo.temp() / "ran";
  // A remote whose name is an option: git lists it like any other remote.
  const std::string name = "--upload-pack=touch " + marker.string();
  repo.git({"config", "remote." + name + ".url", repo.root().string()});
  ASSERT_EQ(read_branch_sync(repo.root()).remote, name);
  for (auto action : {+[](const std::filesystem::path& w) { fetch_branch_remote(w); },
                      +[](const std::filesystem::path& w) { push_branch_body(w); }}) {
    ChangeError e = thrown<ChangeError>([&] { action(repo.root()); });
    ASSERT_NE(e.git_error(), nullptr);
    EXPECT_EQ(e.git_error()->kind(), git::GitErrorKind::BadName);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace vesk::core::changes
