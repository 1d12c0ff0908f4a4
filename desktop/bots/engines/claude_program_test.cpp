// The running program answers a bot through the fake Claude CLI on PATH: the engine the start-up
// chose, the hub session of the turn, and the model picker's catalog.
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

TEST(ClaudeProgram, ABotAnswersThroughTheCliInItsHubSession) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  write_file(folders.home / "bots" / "ana" / "bot.json", R"({"name":"Ana"})");
  write_file(folders.home / "bots" / "ana" / "INSTRUCTIONS.md", "Be brief.");
  const fs::path log = root.path() / "claude.log";
  vesk::testing::RunningIde ide(
      VESK_IDE_PATH, folders,
      {{"SHELL", "/bin/sh"},
       {"PATH", std::string(VESK_FAKE_CLAUDE_DIR) + ":" + std::getenv("PATH")},
       {"FAKE_CLAUDE_STREAM_LOG", log.string()}});
  const std::string thread =
      ide.call("bots_threads", R"({"id":"ana"})").get("data")->as_array()[0].get("id")->as_string();
  const json::Value answer =
      ide.call("bots_chat", R"({"id":"ana","thread":")" + thread + R"(","text":"hello"})");
  EXPECT_EQ(json::to_string(*answer.get("data")), R"({"ok":true,"text":"Done."})");

  std::ifstream lines(log);
  std::string first;
  ASSERT_TRUE(std::getline(lines, first));
  const json::Value run = json::parse(first);
  const auto& env = run.get("env")->as_object();
  ASSERT_NE(env.find("VESK_SESSION_ID"), nullptr);
  EXPECT_EQ(env.find("VESK_SESSION_ID")->as_string(), "bot:ana:" + thread);
  bool program_tool = false;
  for (const auto& arg : run.get("argv")->as_array()) {
    program_tool |= arg.as_string().starts_with("Bash(") && arg.as_string().ends_with(" --cli *)");
  }
  EXPECT_TRUE(program_tool);

  const json::Value models = ide.call("bots_models", R"({"provider":"claude"})");
  EXPECT_EQ(
      json::to_string(*models.get("data")),
      R"({"models":[{"id":"sonnet","name":"Sonnet","description":"claude-sonnet-4-5 · Sonnet 4.5 · Best for everyday tasks"},{"id":"haiku","name":"Haiku","description":"claude-haiku-4-5 · Fastest"}],"state":"ready","detail":null})");
}

}  // namespace
}  // namespace vesk::desktop::bots
