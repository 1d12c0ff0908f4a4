#include "core/watch/worktree_watcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/git_repo.hpp"

namespace vesk::core::watch {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Collects reports from the watcher thread; waits are generous, never exact timings.
class Reports {
 public:
  WatchCallback callback() {
    return [this](const WorktreeWatchReport& r) {
      std::lock_guard lock(mutex_);
      reports_.push_back(r);
      changed_.notify_all();
    };
  }
  // Waits until some report received so far satisfies `matches`.
  bool wait_for(const std::function<bool(const WorktreeWatchReport&)>& matches,
                std::chrono::seconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(
        lock, limit, [&] { return std::any_of(reports_.begin(), reports_.end(), matches); });
  }
  bool wait_for_folder(const std::string& folder) {
    return wait_for([&](const WorktreeWatchReport& r) {
      return std::find(r.directories.begin(), r.directories.end(), folder) != r.directories.end();
    });
  }
  std::vector<WorktreeWatchReport> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(reports_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WorktreeWatchReport> reports_;
};

bool mentions(const std::vector<WorktreeWatchReport>& reports, const std::string& prefix) {
  for (const auto& r : reports) {
    for (const auto& d : r.directories) {
      if (d.starts_with(prefix)) return true;
    }
  }
  return false;
}

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write(".gitignore", "build/\n");
    repo_.write("src/lib/a.c", "a\n");
    repo_.write(".github/ci.yml", "on: push\n");
    repo_.commit_all("layout");
    stdfs::create_directories(repo_.root() / "build" / "obj");
  }
  WatchHandle start() {
    return start_worktree_watcher(repo_.root(), "the-worktree", reports_.callback());
  }
  testing::GitRepo repo_;
  Reports reports_;
};

TEST_F(WatcherTest, ReportsEditedFolders) {
  WatchHandle handle = start();
  repo_.write("src/lib/a.c", "edited\n");
  repo_.write("src/lib/a.c", "edited twice\n");
  ASSERT_TRUE(reports_.wait_for_folder("src/lib"));
  repo_.write("top.txt", "x");
  ASSERT_TRUE(reports_.wait_for_folder(""));
  repo_.write(".github/ci.yml", "on: pull_request\n");
  ASSERT_TRUE(reports_.wait_for_folder(".github"));
  for (const auto& r : reports_.take()) {
    EXPECT_EQ(r.path, "the-worktree");
    EXPECT_FALSE(r.everything);
    EXPECT_TRUE(std::is_sorted(r.directories.begin(), r.directories.end()));
  }
}

TEST_F(WatcherTest, IgnoredFoldersAreNotWatchedButNewFoldersAre) {
  WatchHandle handle = start();
  repo_.write("build/obj/out.o", "x");
  stdfs::create_directories(repo_.root() / "fresh" / "inner" / "deep");
  ASSERT_TRUE(reports_.wait_for_folder(""));  // the creation in the root
  // A newly created ignored folder is not watched either.
  stdfs::create_directories(repo_.root() / "src" / "build");
  ASSERT_TRUE(reports_.wait_for_folder("src"));
  repo_.write("src/build/gen.o", "x");
  repo_.write("fresh/inner/deep/f.txt", "x");
  ASSERT_TRUE(reports_.wait_for_folder("fresh/inner/deep"));
  const auto reports = reports_.take();
  EXPECT_FALSE(mentions(reports, "build"));
  EXPECT_FALSE(mentions(reports, "src/build"));
}

TEST_F(WatcherTest, ReportsIndexCommitsAndBranchSwitches) {
  WatchHandle handle = start();
  repo_.write("src/lib/a.c", "staged\n");
  repo_.git({"add", "src/lib/a.c"});
  ASSERT_TRUE(reports_.wait_for([](const WorktreeWatchReport& r) { return r.git; }));
  reports_.take();

  repo_.git({"commit", "-qm", "change"});
  ASSERT_TRUE(reports_.wait_for([](const WorktreeWatchReport& r) { return r.git; }));
  reports_.take();

  repo_.git({"checkout", "-q", "-b", "other", "HEAD~1"});
  ASSERT_TRUE(reports_.wait_for([](const WorktreeWatchReport& r) { return r.git; }));
  ASSERT_TRUE(reports_.wait_for_folder("src/lib"));

  repo_.write("src/.gitignore", "*.tmp\n");
  ASSERT_TRUE(reports_.wait_for(
      [](const WorktreeWatchReport& r) { return r.everything && r.directories.empty(); }));
  reports_.take();
  repo_.write(".git/info/exclude", "*.bak\n");
  ASSERT_TRUE(reports_.wait_for([](const WorktreeWatchReport& r) { return r.everything; }));
}

TEST_F(WatcherTest, WatchesALinkedWorktreesGitDirectory) {
  const stdfs::path linked = repo_.temp() / "linked";
  repo_.git({"worktree", "add", "-q", "-b", "side", linked.string()});
  // The ".git" file may name the git directory relative to the worktree.
  testing::write_file(linked / ".git", "gitdir: ../work/.git/worktrees/linked\n");
  WatchHandle handle = start_worktree_watcher(linked, "linked", reports_.callback());
  testing::write_file(linked / "side.txt", "x");
  testing::git(linked, {"add", "side.txt"});
  ASSERT_TRUE(reports_.wait_for([](const WorktreeWatchReport& r) { return r.git; }));
}

TEST_F(WatcherTest, APathWithATrailingSlashReportsChanges) {
  WatchHandle handle =
      start_worktree_watcher(repo_.root().string() + "/", "slash", reports_.callback());
  repo_.write("src/lib/a.c", "edited\n");
  ASSERT_TRUE(reports_.wait_for_folder("src/lib"));
  repo_.git({"add", "src/lib/a.c"});
  ASSERT_TRUE(reports_.wait_for([](const WorktreeWatchReport& r) { return r.git; }));
  for (const auto& r : reports_.take()) EXPECT_EQ(r.path, "slash");
}

// Moves of the current branch that write neither the index nor HEAD itself.
TEST_F(WatcherTest, MovesOfTheCurrentBranchAreGitChanges) {
  const auto git_change = [](const WorktreeWatchReport& r) { return r.git; };
  repo_.write("second.txt", "2\n");
  repo_.commit_all("second");
  // Without reflogs only the branch's own ref file changes.
  stdfs::remove_all(repo_.root() / ".git" / "logs");
  repo_.git({"config", "core.logAllRefUpdates", "false"});
  {
    WatchHandle handle = start();
    repo_.git({"reset", "-q", "--soft", "HEAD~1"});
    ASSERT_TRUE(reports_.wait_for(git_change)) << "reset --soft";
  }
  reports_.take();
  repo_.git({"config", "core.logAllRefUpdates", "true"});
  repo_.git({"checkout", "-q", "-b", "feature/deep"});
  repo_.git({"commit", "-q", "--allow-empty", "-m", "on the branch"});
  {
    WatchHandle handle = start();
    repo_.git({"commit", "-q", "--amend", "--allow-empty", "-m", "message only"});
    ASSERT_TRUE(reports_.wait_for(git_change)) << "amend";
    reports_.take();
    // The ref HEAD names is found again after a switch.
    repo_.git({"checkout", "-q", "main"});
    ASSERT_TRUE(reports_.wait_for(git_change));
    std::this_thread::sleep_for(500ms);
    reports_.take();
    repo_.git({"update-ref", "refs/heads/main", "HEAD~1"});
    ASSERT_TRUE(reports_.wait_for(git_change)) << "update-ref after a switch";
  }
  reports_.take();

  // A linked worktree's branch lives in the common git folder.
  const stdfs::path linked = repo_.temp() / "linked";
  repo_.git({"worktree", "add", "-q", "-b", "side", linked.string()});
  testing::git(linked, {"commit", "-q", "--allow-empty", "-m", "side work"});
  WatchHandle handle = start_worktree_watcher(linked, "linked", reports_.callback());
  testing::git(linked, {"reset", "-q", "--soft", "HEAD~1"});
  ASSERT_TRUE(reports_.wait_for(git_change)) << "reset --soft in a linked worktree";
  reports_.take();
  // Another branch moving is not a change of this worktree's HEAD.
  repo_.git({"update-ref", "refs/heads/feature/deep", "HEAD"});
  std::this_thread::sleep_for(1500ms);
  const auto later = reports_.take();
  EXPECT_FALSE(std::any_of(later.begin(), later.end(), git_change));
}

// The watches inotify holds for this process, as /proc lists them.
size_t inotify_watches() {
  size_t count = 0;
  for (const auto& entry : stdfs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (stdfs::read_symlink(entry.path(), error) != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);) count += line.starts_with("inotify wd:");
  }
  return count;
}

// Waits until inotify holds `count` watches.
bool inotify_watches_become(size_t count) {
  for (auto until = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < until;) {
    if (inotify_watches() == count) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Folders that come and go give their share of the budget back when they are deleted.
TEST_F(WatcherTest, NewFoldersAreWatchedAfterManyComeAndGo) {
  WatchHandle handle = start();
  const size_t before = inotify_watches();
  const stdfs::path tree = repo_.root() / "tree";
  for (int round = 0; round < 41; ++round) {
    SCOPED_TRACE(round);
    // Made one level at a time: a folder made while its parent is being walked is missed.
    stdfs::create_directory(tree);
    ASSERT_TRUE(inotify_watches_become(before + 1));
    for (int i = 0; i < 99; ++i) stdfs::create_directory(tree / std::to_string(i));
    ASSERT_TRUE(inotify_watches_become(before + 100));
    stdfs::remove_all(tree);
    ASSERT_TRUE(inotify_watches_become(before));
  }
  stdfs::create_directory(repo_.root() / "fresh");
  ASSERT_TRUE(inotify_watches_become(before + 1));
  repo_.write("fresh/file.txt", "x");
  EXPECT_TRUE(reports_.wait_for_folder("fresh"));
}

TEST_F(WatcherTest, AContinuousStreamGivesSeveralReports) {
  WatchHandle handle = start();
  const auto until = std::chrono::steady_clock::now() + 3s;
  int i = 0;
  while (std::chrono::steady_clock::now() < until) {
    repo_.write("src/lib/a.c", std::to_string(i++));
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(reports_.wait_for_folder("src/lib"));
  std::this_thread::sleep_for(1500ms);
  EXPECT_GE(reports_.take().size(), 2u);  // bursts end after a second even without quiet
}

TEST_F(WatcherTest, StopsPromptlyAndRefusesHugeTrees) {
  WatchHandle handle = start();
  const auto begin = std::chrono::steady_clock::now();
  handle.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);

  for (int i = 0; i <= 4'000; ++i)
    stdfs::create_directories(repo_.root() / "many" / std::to_string(i));
  try {
    start();
    FAIL();
  } catch (const WatchError& e) {
    EXPECT_EQ(e.kind(), WatchError::Kind::TooManyFolders);
  }
}

}  // namespace
}  // namespace vesk::core::watch
