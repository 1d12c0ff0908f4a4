#include "core/watch/watch_batch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::core::watch {
namespace {

TEST(WatchBatchTest, RecordsFoldersAndGitState) {
  const std::filesystem::path worktree = "/w/repo";
  const std::optional<GitPlaces> git_dir =
      GitPlaces{"/w/repo/.git", "/w/repo/.git", "/w/repo/.git/refs/heads/main"};
  WatchBatch batch;
  for (const char* changed : {"/w/repo/src/a.c", "/w/repo/src/b.c", "/w/repo/top.txt",
                              "/w/repo/.git/index.lock", "/w/repo/.git/objects/ab",
                              "/w/repo/vendor/lib/.git", "/elsewhere/x", "/w/repo2/x"}) {
    classify_worktree_path(batch, worktree, git_dir, changed);
  }
  EXPECT_EQ(finish_watch_batch(batch, "wt"),
            (WorktreeWatchReport{"wt", {"", "src"}, false, false}));

  classify_worktree_path(batch, worktree, git_dir, "/w/repo/.git/HEAD");
  EXPECT_TRUE(finish_watch_batch(batch, "wt").git);

  WatchBatch git_only;
  classify_worktree_path(git_only, worktree,
                         GitPlaces{"/w/main/.git/worktrees/x", "/w/main/.git", std::nullopt},
                         "/w/main/.git/worktrees/x/index");
  EXPECT_EQ(finish_watch_batch(git_only, "wt"), (WorktreeWatchReport{"wt", {}, false, true}));
}

TEST(WatchBatchTest, MovesOfTheBranchHeadNamesAreGitState) {
  // A linked worktree: its own git directory inside the repository's common one.
  const GitPlaces linked{"/w/main/.git/worktrees/x", "/w/main/.git",
                         "/w/main/.git/refs/heads/feature/x"};
  struct Case {
    const char* changed;
    bool git_state_moved;
    bool ignore_rules_changed;
  };
  for (const Case& c : {
           Case{"/w/main/.git/refs/heads/feature/x", true, false},
           Case{"/w/main/.git/packed-refs", true, false},
           Case{"/w/main/.git/worktrees/x/logs/HEAD", true, false},
           Case{"/w/main/.git/worktrees/x/HEAD", true, false},
           Case{"/w/main/.git/info/exclude", false, true},
           Case{"/w/main/.git/refs/heads/main", false, false},
           Case{"/w/main/.git/refs/heads/feature/x.lock", false, false},
           Case{"/w/main/.git/logs/HEAD", false, false},  // the main worktree's HEAD
           Case{"/w/main/.git/HEAD", false, false},
           Case{"/w/main/.git/worktrees/x/ORIG_HEAD", false, false},
       }) {
    WatchBatch batch;
    classify_worktree_path(batch, "/w/x", linked, c.changed);
    EXPECT_EQ(batch.git_state_moved, c.git_state_moved) << c.changed;
    EXPECT_EQ(batch.ignore_rules_changed, c.ignore_rules_changed) << c.changed;
    EXPECT_TRUE(batch.folders.empty()) << c.changed;
  }
}

TEST(WatchBatchTest, EverythingWhenTooMuchOrRulesChanged) {
  const std::filesystem::path worktree = "/w";
  const std::optional<GitPlaces> git_dir = GitPlaces{"/w/.git", "/w/.git", std::nullopt};
  WatchBatch batch;
  for (int i = 0; i < 200; ++i) {
    classify_worktree_path(batch, worktree, git_dir, "/w/d" + std::to_string(i) + "/f");
  }
  EXPECT_EQ(finish_watch_batch(batch, "w").directories.size(), 200u);
  classify_worktree_path(batch, worktree, git_dir, "/w/d200/f");
  EXPECT_EQ(finish_watch_batch(batch, "w"), (WorktreeWatchReport{"w", {}, true, false}));

  for (const char* changed : {"/w/sub/.gitignore", "/w/.git/info/exclude"}) {
    WatchBatch rules;
    classify_worktree_path(rules, worktree, git_dir, changed);
    EXPECT_TRUE(finish_watch_batch(rules, "w").everything) << changed;
  }
  WatchBatch lost;
  lost.overflow = true;
  EXPECT_TRUE(finish_watch_batch(lost, "w").everything);
}

// A folder name that is not UTF-8 stays in the key in the lossy form the file browser lists it
// by, so the folder the browser shows is the one read again.
TEST(WatchBatchTest, FolderNamesThatAreNotUtf8KeepTheirLossyForm) {
  WatchBatch batch;
  classify_worktree_path(batch, "/w", std::nullopt, "/w/a/\xff\xfe/b/file.txt");
  EXPECT_EQ(batch.folders, (std::set<std::string>{"a/\uFFFD\uFFFD/b"}));
}

}  // namespace
}  // namespace vesk::core::watch
