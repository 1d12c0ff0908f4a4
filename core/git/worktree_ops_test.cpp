#include "core/git/worktree_ops.hpp"

#include <gtest/gtest.h>

#include "core/git/run_git.hpp"
#include "testing/git_repo.hpp"

namespace vesk::core::git {
namespace {

using testing::GitRepo;

TEST(WorktreePorcelain, ReadsEveryKindOfBlock) {
  const std::string text =
      "worktree /repo\nHEAD 1111\nbranch refs/heads/main\n\n"
      "worktree /repo/wt a\nHEAD 2222\nbranch refs/heads/feature/x\nlocked in use\nprunable gitdir "
      "gone\n\n"
      "worktree /repo/detached\r\nHEAD 3333\r\ndetached\r\n\n"
      "worktree /bare.git\nbare\n\n"
      "HEAD 4444\n";  // no worktree line: no entry
  auto entries = parse_worktree_porcelain(text);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (WorktreeEntry{"/repo", "1111", "main", false, false, false}));
  EXPECT_EQ(entries[1], (WorktreeEntry{"/repo/wt a", "2222", "feature/x", false, true, true}));
  EXPECT_EQ(entries[2],
            (WorktreeEntry{"/repo/detached", "3333", std::nullopt, false, false, false}));
  EXPECT_EQ(entries[3],
            (WorktreeEntry{"/bare.git", std::nullopt, std::nullopt, true, false, false}));
  EXPECT_TRUE(parse_worktree_porcelain("").empty());
}

TEST(WorktreeOps, AddListRemoveAndDeleteBranches) {
  GitRepo repo;
  auto linked = repo.temp() / "linked wt";
  git_worktree_add(repo.root(), "feature", linked, "main");
  auto entries = git_worktree_list(repo.root());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].path, linked.string());
  EXPECT_EQ(entries[1].branch, "feature");
  EXPECT_EQ(git_branch_exists(repo.root(), "feature"), repo.head());
  EXPECT_THROW(git_branch_exists(repo.root(), "nothing"), GitError);

  // Refused while the branch is checked out: an ordinary git failure, not "not fully merged".
  EXPECT_THROW(git_branch_delete(repo.root(), "feature"), GitError);
  testing::write_file(linked / "new.txt", "x\n");
  testing::git(linked, {"add", "-A"});
  testing::git(linked, {"commit", "-q", "-m", "work"});
  testing::write_file(linked / "untracked.txt", "x\n");
  EXPECT_THROW(git_worktree_remove(repo.root(), linked, false), GitError);  // refused while dirty
  git_worktree_remove(repo.root(), linked, true);
  git_worktree_prune(repo.root());
  EXPECT_EQ(git_worktree_list(repo.root()).size(), 1u);
  EXPECT_EQ(git_branch_delete(repo.root(), "feature"), BranchDeletion::NotFullyMerged);
  git_branch_force_delete(repo.root(), "feature");
  EXPECT_THROW(git_branch_exists(repo.root(), "feature"), GitError);

  repo.git({"branch", "merged"});
  EXPECT_EQ(git_branch_delete(repo.root(), "merged"), BranchDeletion::Deleted);
}

TEST(WorktreeOps, BranchNamesAreChecked) {
  GitRepo repo({.remote = false});
  for (const char* good : {"feature/x", "fix-1", "x/-y"})
    EXPECT_TRUE(git_check_branch_name(repo.root(), good)) << good;
  for (const char* bad : {"a..b", "-x", "with space", ""})
    EXPECT_FALSE(git_check_branch_name(repo.root(), bad)) << bad;
}

TEST(WorktreeOps, OptionLikeNamesRunNothing) {
  GitRepo repo;
  auto marker = repo.temp() / "ran";
  const std::string base = "origin/--upload-pack=touch " + marker.string();
  git_fetch_remote_quietly(repo.root(), base);
  // An option after the first "/" reaches git as a name, which names no commit.
  try {
    git_worktree_add(repo.root(), "feature", repo.temp() / "wt", base);
    ADD_FAILURE() << "the base was accepted";
  } catch (const GitError& e) {
    EXPECT_EQ(e.kind(), GitErrorKind::Failed);
  }
  for (auto call :
       {+[](const std::filesystem::path& f) { git_branch_delete(f, "--force"); },
        +[](const std::filesystem::path& f) { git_branch_force_delete(f, "-D"); },
        +[](const std::filesystem::path& f) { git_branch_exists(f, "-x"); },
        +[](const std::filesystem::path& f) { list_remote_bases(f, "--upload-pack=x", "main"); }}) {
    EXPECT_THROW(call(repo.root()), GitError);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(repo.temp() / "wt"));
}

TEST(WorktreeOps, QuietFetchTakesOnlyRemoteBases) {
  GitRepo repo;
  auto other = repo.clone("other");
  testing::git(other, {"checkout", "-q", "-b", "feature/x"});
  testing::write_file(other / "f.txt", "f\n");
  testing::git(other, {"add", "-A"});
  testing::git(other, {"commit", "-q", "-m", "feature"});
  testing::git(other, {"push", "-q", "origin", "feature/x"});

  git_fetch_remote_quietly(repo.root(), "feature/x");          // a local name: no fetch
  git_fetch_remote_quietly(repo.root(), "nowhere/feature/x");  // no such remote: no fetch
  EXPECT_EQ(
      testing::git_status(repo.root(), {"rev-parse", "--verify", "--quiet", "origin/feature/x"}),
      1);
  git_fetch_remote_quietly(repo.root(), "origin/feature/x");
  EXPECT_EQ(repo.git({"rev-parse", "origin/feature/x"}),
            testing::git(other, {"rev-parse", "HEAD"}));
  git_fetch_remote_quietly(repo.root(), "origin/missing");  // a failed fetch is ignored
}

TEST(WorktreeOps, RepoRefsAndTheirDefaultBase) {
  GitRepo repo;
  repo.git({"branch", "zeta"});
  repo.git({"branch", "alpha"});
  RepoRefs refs = read_repo_refs(repo.root());
  EXPECT_EQ(refs.default_base, "origin/main");
  EXPECT_EQ(refs.refs, (std::vector<std::string>{"alpha", "main", "origin/main", "zeta"}));

  // origin/HEAD names a branch that is gone: the current branch.
  repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/gone"});
  EXPECT_EQ(read_repo_refs(repo.root()).default_base, "main");
  repo.git({"checkout", "-q", "--detach"});
  EXPECT_EQ(read_repo_refs(repo.root()).default_base, "HEAD");
}

TEST(WorktreeOps, DefaultBaseOfARemote) {
  using V = std::vector<std::string>;
  struct Case {
    V branches;
    std::optional<std::string> head;
    std::string current;
    std::string expected;
  };
  for (const Case& c : {
           Case{{"dev", "main"}, "origin/dev", "x", "dev"},
           Case{{"dev", "main"}, "origin/gone", "x", "main"},
           Case{{"dev", "master"}, std::nullopt, "x", "master"},
           Case{{"b", "c"}, std::nullopt, "x", "b"},
           Case{{}, std::nullopt, "x", "main"},
           Case{{"main", "release"}, std::nullopt, "main", "release"},
           Case{{"main"}, std::nullopt, "main", "main"},
       }) {
    EXPECT_EQ(pick_default_base(c.branches, "origin", c.head, c.current), c.expected);
  }
  std::string output =
      "origin/HEAD\n  origin/b  \norigin/a\nupstream/c\norigin/\norigin/a\norigin/d\u3000\n";
  EXPECT_EQ(list_remote_branches(output, "origin"), (V{"a", "b", "d\u3000"}));  // a valid name
  std::string many;
  for (int i = 0; i < 150; ++i) many += "origin/b" + std::to_string(1000 + i) + "\n";
  auto branches = list_remote_branches(many, "origin");
  ASSERT_EQ(branches.size(), 100u);
  EXPECT_EQ(branches.back(), "b1099");

  GitRepo repo;
  repo.git({"push", "-q", "origin", "main:release"});
  repo.git({"fetch", "-q", "origin"});
  RemoteBases bases = list_remote_bases(repo.root(), "origin", "main");
  EXPECT_EQ(bases.branches, (V{"main", "release"}));
  EXPECT_EQ(bases.default_base, "release");
}

}  // namespace
}  // namespace vesk::core::git
