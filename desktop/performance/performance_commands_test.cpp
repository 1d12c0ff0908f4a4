// The performance commands through the dispatcher, with a real settings file, the windowless
// dialog and clipboard, and a real capture.
#include "desktop/performance/performance_commands.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "desktop/config/config_store.hpp"
#include "desktop/config/test_support.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/performance/performance_capture.hpp"
#include "desktop/shell/headless_platform.hpp"
#include "desktop/shell/native_services.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::performance {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using ipc::testing::CommandHarness;
using ipc::testing::expect_command_cases;
using vesk::testing::read_file;
using vesk::testing::TempDir;

ipc::CommandTable performance_table() {
  ipc::CommandTable table;
  register_performance_commands(table);
  return table;
}

class PerformanceCommands : public ::testing::Test {
 protected:
  PerformanceCommands() {
    store_ = harness_.manage(std::make_shared<config::ConfigStore>(dir_ / "config.json", dir_.path()));
    harness_.manage(std::make_shared<PerformanceCapture>());
    harness_.manage(std::make_shared<shell::NativeServices>(platform_));
    harness_.manage(std::make_shared<terminal::TerminalManager>(
        [] {
          return terminal::ShellCommand{"/bin/sh", {}};
        },
        nullptr, nullptr));
    ::setenv("VESK_FAKE_CLIPBOARD", (dir_ / "clipboard").c_str(), 1);
    ::unsetenv("VESK_FAKE_DIALOG");
  }
  ~PerformanceCommands() override {
    ::unsetenv("VESK_FAKE_CLIPBOARD");
    ::unsetenv("VESK_FAKE_DIALOG");
  }

  void set_enabled(bool enabled) {
    store_->save_config(config::testing::config_with({{"performance.enabled", enabled}}));
  }
  json::Value answer(std::string_view command, std::string_view args = "{}") {
    const ipc::Reply reply = harness_.call(command, args);
    EXPECT_TRUE(reply.ok) << command << ": " << json::to_string(reply.value);
    return reply.value;
  }
  void wait_for_data() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answer("performance_status").get("hasData")->as_bool()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  TempDir dir_;
  shell::HeadlessPlatform platform_{nullptr};
  CommandHarness harness_{performance_table()};
  std::shared_ptr<config::ConfigStore> store_;
};

// A state that was never registered is named in the refusal by the command's own parameter name.
TEST(PerformanceCommandStates, AMissingStateIsNamedByItsParameter) {
  CommandHarness harness{performance_table()};
  harness.manage(std::make_shared<PerformanceCapture>());
  const auto missing = [](std::string_view field, std::string_view command) {
    return json::to_string(json::Value("state not managed for field `" + std::string(field) +
                                       "` on command `" + std::string(command) +
                                       "`. Register the state at start-up before the command is "
                                       "used."));
  };
  expect_command_cases(harness, {
                                    {"no settings", "performance_live_connection", "{}", false,
                                     missing("config", "performance_live_connection"), ""},
                                    {"no terminals", "performance_set_active", R"({"active":true})",
                                     false, missing("terminals", "performance_set_active"), ""},
                                });
}

TEST_F(PerformanceCommands, RecordReportAndExport) {
  expect_command_cases(harness_, {
      {"idle", "performance_status", "{}", true, R"({"active":false,"generation":0,"hasData":false})", ""},
      {"setting off", "performance_set_active", R"({"active":true})", false,
       R"("Enable performance capture in Settings first")", ""},
      {"no stream", "performance_live_connection", "{}", true, "null", ""},
      {"nothing to copy", "performance_copy_live_connection", R"({"generation":0})", true, "false", ""},
      {"nothing to export", "performance_export", "{}", false,
       R"("Collect a performance sample before exporting")", ""},
  });
  set_enabled(true);
  expect_command_cases(harness_, {
      {"start", "performance_set_active", R"({"active":true})", true,
       R"({"active":true,"generation":1,"hasData":false})", ""},
      {"a delay", "performance_ui_delay", R"({"generation":1,"delayMs":120})", true, "null", ""},
      {"observations", "performance_ui_observations",
       R"({"generation":1,"observations":[{"kind":"teamPan","durationMs":0,"ageMs":3}]})", true, "null", ""},
      {"an unknown kind", "performance_ui_observations",
       R"({"generation":1,"observations":[{"kind":"pan","durationMs":0,"ageMs":3}]})", false, "", ""},
      {"an extra key", "performance_ui_observations",
       R"({"generation":1,"observations":[{"kind":"teamPan","durationMs":0,"ageMs":3,"source":1}]})", false, "",
       ""},
      {"a negative delay", "performance_ui_delay", R"({"generation":1,"delayMs":-1})", false, "", ""},
      {"discard while recording", "performance_discard", R"({"generation":1})", false,
       R"("Stop recording before discarding, or reload the current capture")", ""},
      {"copy for another capture", "performance_copy_live_connection", R"({"generation":2})", true, "false", ""},
  });
  wait_for_data();
  const json::Value credentials = answer("performance_live_connection");
  ASSERT_TRUE(credentials.is_object());
  EXPECT_TRUE(credentials.get("url")->as_string().starts_with("http://127.0.0.1:"));

  // Exporting while recording; then a cancelled dialog.
  const fs::path target = dir_ / "report.json";
  ::setenv("VESK_FAKE_DIALOG", json::to_string(json::Value(target.string())).c_str(), 1);
  EXPECT_EQ(answer("performance_export"), json::Value(true));
  EXPECT_NE(read_file(target).find("\"ui_observations\": [\n    {"), std::string::npos);
  ::unsetenv("VESK_FAKE_DIALOG");
  EXPECT_EQ(answer("performance_export"), json::Value(false));

  EXPECT_EQ(json::to_string(answer("performance_set_active", R"({"active":false})")),
            R"({"active":false,"generation":1,"hasData":true})");
  EXPECT_EQ(answer("performance_live_connection"), json::Value());
  EXPECT_EQ(json::to_string(answer("performance_discard", R"({"generation":1})")),
            R"({"active":false,"generation":1,"hasData":false})");
}

TEST_F(PerformanceCommands, TheCopiedCommandReadsTheLiveStream) {
  set_enabled(true);
  answer("performance_set_active", R"({"active":true})");
  EXPECT_EQ(answer("performance_copy_live_connection", R"({"generation":1})"), json::Value(true));
  std::string command = read_file(dir_ / "clipboard");
  ASSERT_TRUE(command.ends_with("\n"));
  command.pop_back();
  EXPECT_EQ(command.find('\n'), std::string::npos);
  const json::Value credentials = answer("performance_live_connection");
  EXPECT_EQ(command, live_connection_command(json::from_value<LiveCredentials>(credentials)));
  EXPECT_TRUE(command.starts_with("printf '%s\\n' 'header = \"Authorization: Bearer ")) << command;

  FILE* curl = ::popen(command.c_str(), "r");
  ASSERT_NE(curl, nullptr);
  char line[512];
  std::string first;
  if (std::fgets(line, sizeof line, curl)) first = line;
  std::string event;
  while (std::fgets(line, sizeof line, curl) && !std::string(line).starts_with("data: ")) {
  }
  event = line;
  // Stopping the capture ends the stream, and with it curl.
  answer("performance_set_active", R"({"active":false})");
  ::pclose(curl);
  EXPECT_EQ(first, ": ready\n");
  EXPECT_TRUE(event.starts_with(R"(data: {"schema_version":1,"unix_ms":)")) << event;
  EXPECT_NE(event.find(R"("process":{"cpu_time_ms":)"), std::string::npos) << event;
}

}  // namespace
}  // namespace vesk::desktop::performance
