// The running program gates a Claude turn's MCP call in Ask mode: the fake CLI runs the turn's
// PreToolUse hook, whose relay reaches the hub's gate route; the person's approval lets the
// identical call of the re-run pass once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/json.hpp"
#include "testing/eventually.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = vesk::core::json;
using vesk::testing::write_file;

constexpr std::string_view kHeld =
    "deny: This call needs the person's approval, so it did not run. Vesk has asked them in this "
    "conversation. Do not retry it until they approve.";

TEST(McpGateProgram, AHeldCallRunsOnceAfterTheApproval) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  write_file(folders.home / "bots" / "ana" / "bot.json", R"({"name":"Ana"})");
  write_file(folders.home / "bots" / "ana" / "INSTRUCTIONS.md", "Be brief.");
  write_file(folders.home / "bots" / "ana" / "mcp.json",
             R"({"mcpServers":{"fs":{"command":"npx","args":["server-filesystem"]}}})");
  const fs::path script = root.path() / "script.txt";
  write_file(script, R"(@pretool mcp__fs__write_file {"path":"/tmp/a","content":"x"})");
  vesk::testing::RunningIde ide(
      VESK_IDE_PATH, folders,
      {{"SHELL", "/bin/sh"},
       {"PATH", std::string(VESK_FAKE_CLAUDE_DIR) + ":" + std::getenv("PATH")},
       {"FAKE_CLAUDE_SCRIPT", script.string()}});
  const std::string thread =
      ide.call("bots_threads", R"({"id":"ana"})").get("data")->as_array()[0].get("id")->as_string();
  // A message, sent again while the thread is still busy with the previous turn's end.
  const auto chat = [&] {
    std::string answer;
    EXPECT_TRUE(vesk::testing::eventually([&] {
      const json::Value reply =
          ide.call("bots_chat", R"({"id":"ana","thread":")" + thread + R"(","text":"write it"})");
      const json::Value* data = reply.get("data");
      if (data == nullptr) return false;
      answer = json::to_string(*data);
      return true;
    })) << "the thread stayed busy";
    return answer;
  };
  const std::string held = R"({"ok":true,"text":")" + std::string(kHeld) + R"("})";
  EXPECT_EQ(chat(), held);

  const std::string conversation = R"({"kind":"thread","id":")" + thread + R"("})";
  const json::Value pending =
      *ide.call("bots_mcp_pending", R"({"bot":"ana","conversation":)" + conversation + "}")
           .get("data");
  ASSERT_EQ(pending.as_array().size(), 1u) << json::to_string(pending);
  EXPECT_EQ(pending.as_array()[0].get("target")->as_string(), "npx");
  EXPECT_EQ(pending.as_array()[0].get("argumentsText")->as_string(),
            "{\n  \"path\": \"/tmp/a\",\n  \"content\": \"x\"\n}");
  const std::string id = pending.as_array()[0].get("id")->as_string();

  ide.call("bots_mcp_answer", R"({"answer":{"bot":"ana","conversation":)" + conversation +
                                  R"(,"id":")" + id + R"(","decision":"approve"}})");
  // The bot is asked to repeat the call, and its re-run passes the gate.
  const auto approved_reply = [&] {
    const json::Value messages =
        *ide.call("bots_conversation", R"({"id":"ana","thread":")" + thread + R"("})").get("data");
    for (const json::Value& message : messages.as_array()) {
      if (message.get("text")->as_string() == "allow: The person approved this exact call.") {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(vesk::testing::eventually(approved_reply));
  // The approval is used up.
  EXPECT_EQ(chat(), held);
}

}  // namespace
}  // namespace vesk::desktop::bots
