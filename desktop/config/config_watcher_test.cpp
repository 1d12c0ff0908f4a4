#include "desktop/config/config_watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "desktop/config/test_support.hpp"

namespace vesk::desktop::config {
namespace {

using testing::TempDir;
using testing::write_text;

// Collects the snapshots the watcher hands over.
class Recorder {
 public:
  void add(const ConfigSnapshot& snapshot) {
    std::lock_guard lock(mutex_);
    seen_.push_back(snapshot);
    changed_.notify_all();
  }
  // Waits (generously) for a snapshot after the first `skip` that satisfies `want`.
  bool wait_for(size_t skip, const std::function<bool(const ConfigSnapshot&)>& want) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (size_t i = skip; i < seen_.size(); ++i) {
        if (want(seen_[i])) return true;
      }
      return false;
    });
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ConfigSnapshot> seen_;
};

TEST(ConfigWatcher, ReportsOutsideEditsBreakageAndRemoval) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "config.json";
  ConfigStore store(path, dir.path());
  Recorder recorder;
  std::unique_ptr<ConfigWatcher> watcher =
      ConfigWatcher::start(store, [&](const ConfigSnapshot& s) { recorder.add(s); });
  ASSERT_NE(watcher, nullptr);

  write_text(path, R"({"terminal": {"fontSize": 15}})");
  ASSERT_TRUE(recorder.wait_for(
      0, [](const ConfigSnapshot& s) { return s.config.terminal.font_size == 15; }));
  EXPECT_EQ(store.current_config().terminal.font_size, 15);

  size_t before = recorder.count();
  write_text(path, "{ not json");
  ASSERT_TRUE(recorder.wait_for(before, [](const ConfigSnapshot& s) { return s.file_broken; }));
  EXPECT_EQ(store.current_config(), AppConfig{});

  before = recorder.count();
  write_text(path, R"({"usage": {"visible": false}})");
  ASSERT_TRUE(recorder.wait_for(
      before, [](const ConfigSnapshot& s) { return !s.file_broken && !s.config.usage.visible; }));

  before = recorder.count();
  std::filesystem::remove(path);
  ASSERT_TRUE(recorder.wait_for(before, [](const ConfigSnapshot& s) { return !s.file_exists; }));

  // With the file gone and nothing else changing, the watcher stays quiet.
  watcher.reset();
  const size_t after_stop = recorder.count();
  write_text(path, R"({"terminal": {"fontSize": 16}})");
  EXPECT_EQ(recorder.count(), after_stop);
}

TEST(ConfigWatcher, NoticesAFileInAFolderCreatedLater) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / "home";
  ConfigStore store(folder / "config.json", dir.path());
  Recorder recorder;
  std::unique_ptr<ConfigWatcher> watcher =
      ConfigWatcher::start(store, [&](const ConfigSnapshot& s) { recorder.add(s); });
  ASSERT_NE(watcher, nullptr);

  std::filesystem::create_directory(folder);
  write_text(folder / "config.json", R"({"performance": {"enabled": true}})");
  ASSERT_TRUE(
      recorder.wait_for(0, [](const ConfigSnapshot& s) { return s.config.performance.enabled; }));
}

TEST(ConfigWatcher, AFailingHandlerDoesNotStopTheWatcher) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "config.json";
  ConfigStore store(path, dir.path());
  Recorder recorder;
  std::unique_ptr<ConfigWatcher> watcher =
      ConfigWatcher::start(store, [&](const ConfigSnapshot& s) {
        recorder.add(s);
        throw std::runtime_error("the front end is gone");
      });
  ASSERT_NE(watcher, nullptr);
  write_text(path, R"({"terminal": {"fontSize": 9}})");
  ASSERT_TRUE(recorder.wait_for(
      0, [](const ConfigSnapshot& s) { return s.config.terminal.font_size == 9; }));
  write_text(path, R"({"terminal": {"fontSize": 10, "scrollback": 10}})");
  ASSERT_TRUE(recorder.wait_for(
      0, [](const ConfigSnapshot& s) { return s.config.terminal.font_size == 10; }));
}

}  // namespace
}  // namespace vesk::desktop::config
