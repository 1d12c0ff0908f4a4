#include "core/watch/change_tracker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/git_repo.hpp"

namespace vesk::core::watch {
namespace {

using namespace std::chrono_literals;

class ChangeTrackerTest : public ::testing::Test {
 protected:
  std::shared_ptr<ChangeTracker> tracker_for(const testing::GitRepo& repo, uint64_t generation) {
    const std::filesystem::path root = repo.root();
    return std::make_shared<ChangeTracker>(
        "wt", [root] { return read_worktree_status(root); },
        [this](const WorktreeChangesChanged& e) {
          std::lock_guard lock(mutex_);
          emitted_.push_back(e);
        },
        counters_, generation);
  }
  std::shared_ptr<WatchCounters> counters_ = std::make_shared<WatchCounters>();
  std::mutex mutex_;
  std::vector<WorktreeChangesChanged> emitted_;
};

TEST_F(ChangeTrackerTest, AnnouncesOnlyWhatChanged) {
  testing::GitRepo repo;
  auto tracker = tracker_for(repo, 0);

  const auto first = tracker->refresh(false, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (WorktreeChangesChanged{"wt", 1, {}, true}));  // clean, but first: git true
  EXPECT_FALSE(tracker->refresh(false, false));                    // nothing changed, no version used

  const auto forced = tracker->refresh(true, false);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->version, 2u);
  EXPECT_FALSE(forced->git);

  repo.write("README.md", "edited\n");
  const auto edited = tracker->refresh(false, false);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->version, 3u);
  ASSERT_EQ(edited->files.size(), 1u);
  EXPECT_EQ(edited->files[0].path, "README.md");
  EXPECT_FALSE(edited->git);

  // An amend of the message only: the same files, another HEAD.
  repo.git({"checkout", "-q", "--", "README.md"});
  ASSERT_TRUE(tracker->refresh(false, false));
  repo.git({"commit", "-q", "--amend", "-m", "reworded"});
  const auto amended = tracker->refresh(false, false);
  ASSERT_TRUE(amended);
  EXPECT_TRUE(amended->git);
  EXPECT_TRUE(amended->files.empty());

  const auto override_event = tracker->refresh(true, true);
  ASSERT_TRUE(override_event);
  EXPECT_TRUE(override_event->git);

  tracker->refresh_and_emit(true);
  ASSERT_EQ(emitted_.size(), 1u);
  EXPECT_EQ(emitted_[0].version, 7u);
}

TEST_F(ChangeTrackerTest, ARepositoryWithoutCommitsHasNoHeadUntilItsFirstCommit) {
  testing::GitRepo repo(testing::GitRepo::Options{.remote = false, .initial_commit = false});
  EXPECT_EQ(read_worktree_status(repo.root()).head, std::nullopt);
  auto tracker = tracker_for(repo, 0);
  ASSERT_TRUE(tracker->refresh(false, false));
  repo.write("a.txt", "a");
  ASSERT_TRUE(tracker->refresh(false, false));  // the new untracked file
  repo.commit_all("first");
  const auto committed = tracker->refresh(false, false);
  ASSERT_TRUE(committed);
  EXPECT_TRUE(committed->git);
}

TEST_F(ChangeTrackerTest, AStaleTrackerNeverAnnounces) {
  std::promise<void> reading, release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  auto slow = std::make_shared<ChangeTracker>(
      "A",
      [&]() -> WorktreeStatus {
        if (first) {
          first = false;
          reading.set_value();
          released.wait();
        }
        return {};
      },
      [](const WorktreeChangesChanged&) {}, counters_, 0);
  auto pending = std::async(std::launch::async, [&] { return slow->refresh(false, false); });
  reading.get_future().wait();
  {
    std::lock_guard lock(counters_->mutex);
    ++counters_->generation;  // the watch moved on while A was reading
  }
  release.set_value();
  EXPECT_FALSE(pending.get());
  EXPECT_FALSE(slow->refresh(true, false));

  ChangeTracker b("B", [] { return WorktreeStatus{}; }, [](const WorktreeChangesChanged&) {},
                  counters_, 1);
  const auto b_first = b.refresh(false, false);
  ASSERT_TRUE(b_first);
  EXPECT_EQ(b_first->version, 1u);  // A used none
}

TEST_F(ChangeTrackerTest, ReaderFailuresLeaveTheStateAndAreLoggedByTheTimer) {
  std::atomic<bool> failing{true};
  auto tracker = std::make_shared<ChangeTracker>(
      "wt",
      [&]() -> WorktreeStatus {
        if (failing) throw std::runtime_error("git status failed");
        return {};
      },
      [this](const WorktreeChangesChanged& e) {
        std::lock_guard lock(mutex_);
        emitted_.push_back(e);
      },
      counters_, 0);
  EXPECT_THROW(tracker->refresh(true, false), std::runtime_error);

  std::mutex log_mutex;
  std::vector<std::string> logged;
  {
    ChangeTrackerTimer timer(tracker, 1s, true, [&](const std::string& line) {
      std::lock_guard lock(log_mutex);
      logged.push_back(line);
    });
    ASSERT_TRUE(timer.running());
    const auto until = std::chrono::steady_clock::now() + 10s;
    auto wait = [&](std::mutex& m, auto&& done) {
      while (std::chrono::steady_clock::now() < until) {
        {
          std::lock_guard lock(m);
          if (done()) return;
        }
        std::this_thread::sleep_for(20ms);
      }
    };
    wait(log_mutex, [&] { return !logged.empty(); });
    failing = false;
    wait(mutex_, [&] { return !emitted_.empty(); });
    const auto stop_start = std::chrono::steady_clock::now();
    timer.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stop_start, 1s);  // wakes at once
  }
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged[0], "could not read the worktree's changes: git status failed");
  ASSERT_FALSE(emitted_.empty());
  EXPECT_EQ(emitted_[0].version, 1u);  // the failures used no version
}

// A watch dropped while its tick reads (on a host, that may take long) is not waited for: the
// stop returns at once, and the tick, finishing later for a stale tracker, announces nothing.
TEST(ChangeTrackerTimerTest, StoppingDoesNotWaitForATickThatReads) {
  struct Shared {
    std::promise<void> reading;
    std::promise<void> release;
    std::atomic<int> emitted{0};
  };
  auto shared = std::make_shared<Shared>();
  auto counters = std::make_shared<WatchCounters>();
  std::shared_future<void> release = shared->release.get_future().share();
  auto tracker = std::make_shared<ChangeTracker>(
      "wt",
      [shared, release]() -> WorktreeStatus {
        shared->reading.set_value();
        release.wait();
        return {};
      },
      [shared](const WorktreeChangesChanged&) { ++shared->emitted; }, counters, 0);
  ChangeTrackerTimer timer(tracker, 1s, true, [shared](const std::string&) {});
  ASSERT_TRUE(timer.running());
  ASSERT_EQ(shared->reading.get_future().wait_for(10s), std::future_status::ready);
  const auto stop_start = std::chrono::steady_clock::now();
  timer.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_start, 1s);
  {
    std::lock_guard lock(counters->mutex);
    ++counters->generation;  // the next watch
  }
  shared->release.set_value();
  // Refreshes of one tracker run one at a time: this one waits for the tick in flight to end.
  EXPECT_FALSE(tracker->refresh(true, false));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(shared->emitted, 0);
}

TEST(WorktreeChangesChangedTest, JsonForm) {
  changes::ChangedFile file;
  file.path = "a.txt";
  file.unstaged = changes::ChangeKind::Untracked;
  EXPECT_EQ(json::to_string(WorktreeChangesChanged{"/w", 3, {file}, true}),
            R"({"worktreePath":"/w","version":3,"files":[{"path":"a.txt","originalPath":null,)"
            R"("staged":null,"unstaged":"untracked","stagedLines":null,"unstagedLines":null}],)"
            R"("git":true})");
}

}  // namespace
}  // namespace vesk::core::watch
