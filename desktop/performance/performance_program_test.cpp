// Performance capture in the built program, windowless: its save dialog and clipboard are the
// fakes that VESK_FAKE_DIALOG and VESK_FAKE_CLIPBOARD script, its terminals run in the daemon.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/json/json.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::performance {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace json = core::json;
using vesk::testing::read_file;

class PerformanceProgram : public ::testing::Test {
 protected:
  PerformanceProgram() : folders_(vesk::testing::IdeFolders::under(root_.path())) {
    vesk::testing::write_file(folders_.home / "config.json",
                              R"({"terminal":{"ptyDaemon":true},"performance":{"enabled":true}})");
    ide_ = std::make_unique<vesk::testing::RunningIde>(
        VESK_IDE_PATH, folders_,
        std::vector<std::pair<std::string, std::string>>{
            {"VESK_FAKE_DIALOG", json::to_string(json::Value((root_ / "report.json").string()))},
            {"VESK_FAKE_CLIPBOARD", (root_ / "clipboard").string()},
            {"SHELL", "/bin/sh"}});
  }
  ~PerformanceProgram() override {
    if (ide_) {
      ide_->call("prepare_quit", R"({"keepSessions":false})");
      ide_->stop(SIGTERM);
    }
    pty_daemon::DaemonHost host(folders_.home / "daemon" / "pty-v1");
    pty_daemon::shutdown_daemon(host);
  }

  json::Value data(std::string_view command, const std::string& args = "{}") {
    const json::Value reply = ide_->call(command, args);
    EXPECT_EQ(*reply.get("ok"), json::Value(true)) << command << ": " << json::to_string(reply);
    const json::Value* value = reply.get("data");
    return value ? *value : json::Value();
  }

  vesk::testing::TempDir root_;
  vesk::testing::TempDir work_;
  vesk::testing::IdeFolders folders_;
  std::unique_ptr<vesk::testing::RunningIde> ide_;
};

TEST_F(PerformanceProgram, RecordsExportsCopiesAndStopsWhenTheSettingGoesOff) {
  // A terminal in the daemon, so that the first tick has session totals.
  data("create_terminal", R"({"worktreePath":)" + json::to_string(json::Value(work_.path().string())) +
                              R"(,"cols":80,"rows":24,"command":null})");
  EXPECT_EQ(json::to_string(data("performance_set_active", R"({"active":true})")),
            R"({"active":true,"generation":1,"hasData":false})");
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (*data("performance_status").get("hasData") != json::Value(true)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(50ms);
  }

  EXPECT_EQ(data("performance_copy_live_connection", R"({"generation":1})"), json::Value(true));
  const std::string copied = read_file(root_ / "clipboard");
  EXPECT_NE(copied.find("| curl --disable --config - "), std::string::npos) << copied;

  EXPECT_EQ(data("performance_export"), json::Value(true));
  const json::Value report = json::parse(read_file(root_ / "report.json"));
  EXPECT_EQ(*report.get("os"), json::Value(std::string("linux")));
  const json::Value& first = report.get("samples")->as_array().at(0);
  ASSERT_TRUE(first.get("daemon_sessions")->is_object()) << json::to_string(first);
  EXPECT_EQ(*first.get("daemon_sessions")->get("running_sessions"), json::Value(uint64_t{1}));
  EXPECT_TRUE(first.get("process")->get("rss_kib")->is_number());

  // Turning the setting off ends the recording; the rows stay.
  json::Value snapshot = data("get_config");
  json::Value config = *snapshot.get("config");
  config.as_object().set("performance", json::Value(json::Object{{"enabled", json::Value(false)}}));
  data("update_config", "{\"config\":" + json::to_string(config) + "}");
  EXPECT_EQ(json::to_string(data("performance_status")), R"({"active":false,"generation":1,"hasData":true})");
  EXPECT_EQ(data("performance_live_connection"), json::Value());
}

}  // namespace
}  // namespace vesk::desktop::performance
