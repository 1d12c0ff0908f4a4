// A watch subscription on real worktrees: its events as the desktop receives them.
#include "server/host/watch_subscription.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/host/checkout_error.hpp"
#include "testing/git_repo.hpp"

namespace vesk::server::host {
namespace {

using vesk::testing::GitRepo;
using vesk::testing::TempDir;

// One subscription on its own thread, with the events it sent.
class Subscription {
 public:
  explicit Subscription(std::string path)
      : thread_([this, path] {
          run_worktree_watcher(
              path,
              [this](const rpc::ServerEvent& event) {
                std::lock_guard lock(mutex_);
                events_.push_back(event);
                arrived_.notify_all();
                return true;
              },
              [this] { return stop_.load(); });
          std::lock_guard lock(mutex_);
          ended_ = true;
          arrived_.notify_all();
        }) {}
  ~Subscription() { stop(); }

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // The next event, waiting at most `limit` (a bound for a slow machine, not a measured goal).
  std::optional<rpc::ServerEvent> next(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return events_.size() > taken_ || ended_; });
    if (events_.size() <= taken_) return std::nullopt;
    return events_[taken_++];
  }

  bool ended() {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return ended_; });
    return ended_;
  }

  size_t count() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<rpc::ServerEvent> events_;
  size_t taken_ = 0;
  bool ended_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

rpc::ServerEvent changed(std::vector<std::string> directories, bool everything, bool git) {
  return rpc::event::WatchChanged{std::move(directories), everything, git};
}

// Waits until the subscription is watching: a change made before the watches exist is lost.
void settle(Subscription& subscription, const GitRepo& repo) {
  for (int i = 0; i < 100; ++i) {
    repo.write("settle/probe.txt", std::to_string(i));
    auto event = subscription.next(std::chrono::milliseconds(1500));
    if (event == changed({"settle"}, false, false)) return;
  }
  FAIL() << "the subscription never reported the probe";
}

TEST(WatchSubscription, ANonCheckoutEndsWithOneWatchError) {
  TempDir dir;
  Subscription subscription(dir.path().native());
  ASSERT_TRUE(subscription.ended());
  EXPECT_EQ(subscription.next(),
            rpc::ServerEvent(rpc::event::WatchError{
                "git -c core.fsmonitor=false rev-parse --show-toplevel failed: fatal: not a git "
                "repository (or any of the parent directories): .git"}));
  EXPECT_EQ(subscription.count(), 1u);

  Subscription relative("relative/path");
  ASSERT_TRUE(relative.ended());
  EXPECT_EQ(relative.next(),
            rpc::ServerEvent(rpc::event::WatchError{std::string(texts::kAbsolutePath)}));
}

TEST(WatchSubscription, ReportsFoldersGitStateAndIgnoreRules) {
  GitRepo repo;
  repo.write("settle/.keep", "");
  repo.write("src/main.c", "int main;\n");
  repo.commit_all("folders");
  Subscription subscription(repo.root().native());
  settle(subscription, repo);

  const struct {
    const char* name;
    std::function<void()> change;
    rpc::ServerEvent expected;
  } cases[] = {
      {"a file in src", [&] { repo.write("src/main.c", "int main(void);\n"); },
       changed({"src"}, false, false)},
      {"a file at the top", [&] { repo.write("top.txt", "x"); }, changed({""}, false, false)},
      {"a commit",
       [&] {
         repo.git({"add", "top.txt", "src/main.c"});
         repo.git({"commit", "-q", "-m", "more"});
       },
       changed({}, false, true)},
      {"an ignore file", [&] { repo.write("src/.gitignore", "*.o\n"); }, changed({}, true, false)},
      {"info/exclude",
       [&] { vesk::testing::write_file(repo.root() / ".git/info/exclude", "build/\n"); },
       changed({}, true, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    auto event = subscription.next();
    // A late report of the settling probe may still come first.
    while (event == changed({"settle"}, false, false)) event = subscription.next();
    ASSERT_TRUE(event.has_value());
    // A commit's git flag may arrive with or after the folders git touched for it.
    if (std::string(c.name) == "a commit") {
      while (event && !std::get<rpc::event::WatchChanged>(*event).git) event = subscription.next();
      ASSERT_TRUE(event.has_value());
      EXPECT_TRUE(std::get<rpc::event::WatchChanged>(*event).git);
      continue;
    }
    EXPECT_EQ(*event, c.expected);
  }

  // Stopping ends the subscription's threads, so nothing can be sent after it.
  subscription.stop();
  EXPECT_TRUE(subscription.ended());
}

// The watcher failing under a running subscription (its inotify descriptor now reads as ended)
// ends the subscription quietly instead of leaving it forwarding nothing.
TEST(WatchSubscription, EndsWhenItsWatcherEnds) {
  GitRepo repo;
  repo.write("settle/.keep", "");
  repo.commit_all("folders");
  Subscription subscription(repo.root().native());
  settle(subscription, repo);

  int ended_pipe[2];
  ASSERT_EQ(::pipe(ended_pipe), 0);
  ::close(ended_pipe[1]);
  int replaced = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) != "anon_inode:inotify") continue;
    ASSERT_GE(::dup2(ended_pipe[0], std::stoi(entry.path().filename())), 0);
    ++replaced;
  }
  ::close(ended_pipe[0]);
  ASSERT_EQ(replaced, 1);
  EXPECT_TRUE(subscription.ended());
  while (auto event = subscription.next(std::chrono::milliseconds(0))) {
    EXPECT_FALSE(std::holds_alternative<rpc::event::WatchError>(*event));
  }
}

TEST(WatchSubscription, TooManyFoldersEndWithOneWatchError) {
  GitRepo repo;
  // 4,000 folders and the root: one more than may be watched.
  for (int i = 0; i < 4000; ++i) {
    std::filesystem::create_directory(repo.root() / ("d" + std::to_string(i)));
  }
  Subscription subscription(repo.root().native());
  ASSERT_TRUE(subscription.ended());
  EXPECT_EQ(subscription.next(),
            rpc::ServerEvent(rpc::event::WatchError{"the worktree has too many folders to watch"}));
  EXPECT_EQ(subscription.count(), 1u);
}

}  // namespace
}  // namespace vesk::server::host
