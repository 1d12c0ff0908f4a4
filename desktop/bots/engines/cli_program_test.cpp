// A Claude turn of the running program calls the bot's own tool as the skill teaches: the fake CLI
// runs `<program> --cli bot_read_self '{}'` through Bash, which reaches the hub under the turn's
// session and the bot tool executor. Autonomous, the call runs; in Ask mode the gate holds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/json.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = vesk::core::json;
using vesk::testing::write_file;

TEST(BotCliProgram, AClaudeTurnReadsItselfThroughTheProgramsCommandLine) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  write_file(folders.home / "bots" / "ana" / "bot.json",
             R"({"name":"Ana","approvalMode":"autonomous"})");
  write_file(folders.home / "bots" / "ana" / "INSTRUCTIONS.md", "Be brief.");
  write_file(folders.home / "bots" / "max" / "bot.json", R"({"name":"Max","approvalMode":"ask"})");
  write_file(folders.home / "bots" / "max" / "INSTRUCTIONS.md", "Be kind.");
  const fs::path script = root.path() / "script.txt";
  write_file(script, "@bash \"" + std::string(VESK_IDE_PATH) + "\" --cli bot_read_self '{}'\n");
  vesk::testing::RunningIde ide(
      VESK_IDE_PATH, folders,
      {{"SHELL", "/bin/sh"},
       {"PATH", std::string(VESK_FAKE_CLAUDE_DIR) + ":" + std::getenv("PATH")},
       {"FAKE_CLAUDE_SCRIPT", script.string()}});
  const auto reply_of = [&](const std::string& bot) {
    const std::string thread = ide.call("bots_threads", R"({"id":")" + bot + R"("})")
                                   .get("data")
                                   ->as_array()[0]
                                   .get("id")
                                   ->as_string();
    const json::Value reply = ide.call(
        "bots_chat", R"({"id":")" + bot + R"(","thread":")" + thread + R"(","text":"who?"})");
    EXPECT_TRUE(reply.get("data") != nullptr) << json::to_string(reply);
    return reply.get("data") ? reply.get("data")->get("text")->as_string() : std::string();
  };

  const std::string read = reply_of("ana");
  EXPECT_NE(read.find(R"("name":"Ana")"), std::string::npos) << read;
  EXPECT_NE(read.find(R"("instructions":"Be brief.")"), std::string::npos) << read;
  EXPECT_NE(read.find(R"("approvalMode":"autonomous")"), std::string::npos) << read;

  EXPECT_EQ(reply_of("max"),
            "deny: This call needs the person's approval, so it did not run. Vesk has asked them "
            "in this conversation. Do not retry it until they approve.");
}

}  // namespace
}  // namespace vesk::desktop::bots
