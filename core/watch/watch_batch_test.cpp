#include "core/watch/watch_batch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::core::watch {
namespace {

TEST(WatchBatchTest, RecordsFoldersAndGitState) {
  const std::filesystem::path worktree = "/w/repo";
  const std::optional<std::filesystem::path> git_dir = "/w/repo/.git";
  WatchBatch batch;
  for (const char* changed : {"/w/repo/src/a.c", "/w/repo/src/b.c", "/w/repo/top.txt",
                              "/w/repo/.git/index.lock", "/w/repo/.git/objects/ab",
                              "/w/repo/vendor/lib/.git", "/elsewhere/x", "/w/repo2/x"}) {
    record_watch_path(batch, worktree, git_dir, changed);
  }
  EXPECT_EQ(finish_watch_batch(batch, "wt"),
            (WorktreeWatchReport{"wt", {"", "src"}, false, false}));

  record_watch_path(batch, worktree, git_dir, "/w/repo/.git/HEAD");
  EXPECT_TRUE(finish_watch_batch(batch, "wt").git);

  WatchBatch git_only;
  record_watch_path(git_only, worktree, std::filesystem::path("/w/main/.git/worktrees/x"),
                    "/w/main/.git/worktrees/x/index");
  EXPECT_EQ(finish_watch_batch(git_only, "wt"), (WorktreeWatchReport{"wt", {}, false, true}));
}

TEST(WatchBatchTest, EverythingWhenTooMuchOrRulesChanged) {
  const std::filesystem::path worktree = "/w";
  const std::optional<std::filesystem::path> git_dir = "/w/.git";
  WatchBatch batch;
  for (int i = 0; i < 200; ++i) {
    record_watch_path(batch, worktree, git_dir, "/w/d" + std::to_string(i) + "/f");
  }
  EXPECT_EQ(finish_watch_batch(batch, "w").directories.size(), 200u);
  record_watch_path(batch, worktree, git_dir, "/w/d200/f");
  EXPECT_EQ(finish_watch_batch(batch, "w"), (WorktreeWatchReport{"w", {}, true, false}));

  for (const char* changed : {"/w/sub/.gitignore", "/w/.git/info/exclude"}) {
    WatchBatch rules;
    record_watch_path(rules, worktree, git_dir, changed);
    EXPECT_TRUE(finish_watch_batch(rules, "w").everything) << changed;
  }
  WatchBatch lost;
  lost.overflow = true;
  EXPECT_TRUE(finish_watch_batch(lost, "w").everything);
}

}  // namespace
}  // namespace vesk::core::watch
