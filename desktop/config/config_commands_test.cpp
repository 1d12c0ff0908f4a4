#include "desktop/config/config_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "desktop/config/test_support.hpp"

namespace vesk::desktop::config {
namespace {

using testing::config_with;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

class ConfigCommandsTest : public ::testing::Test {
 protected:
  ConfigCommandsTest() : store_(dir_.path() / "config.json", dir_.path()) {}

  // Starts a real recording (sampler and live stream).
  void start_recording() {
    capture_.start([] { return true; }, {});
  }

  TempDir dir_;
  ConfigStore store_;
  performance::PerformanceCapture capture_;
};

TEST_F(ConfigCommandsTest, GetConfigWithoutAFile) {
  const ConfigSnapshot snapshot = get_config(store_);
  EXPECT_EQ(snapshot.config, AppConfig{});
  EXPECT_EQ(snapshot.defaults, AppConfig{});
  EXPECT_TRUE(snapshot.issues.empty());
  EXPECT_FALSE(snapshot.file_exists);
  EXPECT_FALSE(snapshot.file_broken);
  EXPECT_TRUE(snapshot.path.ends_with("/config.json"));
}

TEST_F(ConfigCommandsTest, UpdateConfigAnswersWhatTheFileNowSays) {
  const ConfigSnapshot saved =
      update_config(store_, capture_, config_with({{"terminal.shell", "  /bin/fish  "}}));
  EXPECT_EQ(saved.config.terminal.shell, "/bin/fish");
  EXPECT_EQ(get_config(store_), saved);
}

TEST_F(ConfigCommandsTest, UpdateConfigEndsARecordingOnlyWhenCaptureIsTurnedOff) {
  update_config(store_, capture_, config_with({{"performance.enabled", true}}));
  start_recording();
  update_config(store_, capture_,
                config_with({{"performance.enabled", true}, {"terminal.fontSize", 12}}));
  EXPECT_TRUE(capture_.recording());
  EXPECT_TRUE(capture_.live_connection([] { return true; }));

  // A refused save leaves the capture alone.
  EXPECT_THROW(update_config(store_, capture_, config_with({{"terminal.fontSize", 40}})),
               ConfigStoreError);
  EXPECT_TRUE(capture_.recording());

  update_config(store_, capture_, config_with({{"performance.enabled", false}}));
  EXPECT_FALSE(capture_.recording());
  EXPECT_FALSE(capture_.live_connection([] { return true; }));
  update_config(store_, capture_, AppConfig{});
  EXPECT_FALSE(capture_.recording());
}

TEST_F(ConfigCommandsTest, OutsideEditTurningCaptureOffEndsTheRecordingBeforeTheEvent) {
  write_text(store_.path(), R"({"performance": {"enabled": true}})");
  store_.reload_config();
  start_recording();

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> sent;  // each event as JSON, with whether the recording still ran
  std::unique_ptr<ConfigWatcher> watcher =
      start_config_watcher(store_, capture_, [&](const ConfigChanged& event) {
        std::lock_guard lock(mutex);
        sent.push_back((capture_.recording() ? "recording " : "stopped ") + json::to_string(event));
        arrived.notify_all();
      });
  ASSERT_NE(watcher, nullptr);

  write_text(store_.path(), R"({"terminal": {"fontSize": 20}})");
  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return !sent.empty(); }));
  const std::string expected = json::to_string(ConfigChanged{store_.config_snapshot()});
  EXPECT_EQ(sent.front(), "stopped " + expected);
  EXPECT_TRUE(expected.starts_with(R"({"snapshot":{"config":{"terminal":{)")) << expected;
  EXPECT_FALSE(capture_.live_connection([] { return true; }));
}

TEST_F(ConfigCommandsTest, OpenConfigFileCreatesTheFileFirst) {
  std::vector<std::filesystem::path> opened;
  open_config_file(store_, [&](const std::filesystem::path& p) { opened.push_back(p); });
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{store_.path()});
  EXPECT_EQ(read_text(store_.path()), "{}\n");
  EXPECT_TRUE(get_config(store_).file_exists);

  try {
    open_config_file(store_, [](const std::filesystem::path&) {
      throw std::system_error(ENOENT, std::system_category());
    });
    FAIL() << "the failed open was not reported";
  } catch (const ConfigStoreError& e) {
    EXPECT_EQ(e.kind(), ConfigStoreError::Kind::Access);
    EXPECT_EQ(std::string(e.what()), "could not access the config file " + store_.path().native() +
                                         ": No such file or directory");
  }
  EXPECT_EQ(read_text(store_.path()), "{}\n");
}

TEST_F(ConfigCommandsTest, ListShellsIsEmpty) {
  EXPECT_EQ(json::to_string(list_shells()), "[]");
}

}  // namespace
}  // namespace vesk::desktop::config
