// The bot command permissions and the command table as the running program serves them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/json/json.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = vesk::core::json;

TEST(BotProcessesProgram, TheRunningProgramServesTheCommandTableAndThePatterns) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  std::filesystem::create_directories(folders.home / "bots" / "b");
  std::ofstream(folders.home / "bots" / "b" / "bot.json") << "{}";
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders, {{"SHELL", "/bin/sh"}});
  auto answer = [&](std::string_view command, const std::string& args) {
    const json::Value reply = ide.call(command, args);
    return json::to_string(*reply.get(reply.get("ok")->as_bool() ? "data" : "error"));
  };
  EXPECT_EQ(answer("bots_running_commands", R"({"id":"b"})"), "[]");
  EXPECT_EQ(answer("bots_allow_commands", R"({"id":"b","patterns":["make *"]})"), R"(["make *"])");
  EXPECT_EQ(answer("bots_disallow_command", R"({"id":"b","pattern":"make *"})"), "[]");
  EXPECT_EQ(answer("bots_stop_command", R"({"id":"b","session":"s"})"),
            R"({"kind":"invalidBot","message":"that command pattern is not allowed: the bot did )"
            R"(not start that command"})");
}

}  // namespace
}  // namespace vesk::desktop::bots
