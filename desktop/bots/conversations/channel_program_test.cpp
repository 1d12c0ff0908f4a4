// A channel through the running program's bridge, answering from the fake engine: created, sent a
// message that one member answers and hands to the other, with the events the screen follows,
// and read back from its store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "testing/eventually.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = vesk::core::json;
using vesk::testing::write_file;

TEST(ChannelProgram, AMessageIsAnsweredInTurnWithItsEvents) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  for (const char* id : {"ana", "bob"}) {
    write_file(folders.home / "bots" / id / "bot.json",
               std::string(R"({"name":")") + id + R"(","provider":"claude"})");
    write_file(folders.home / "bots" / id / "INSTRUCTIONS.md", "Be brief.");
  }
  write_file(root.path() / "replies.json", R"({"replies":[
    {"bot":"ana","text":"Hi, over to @bob"},
    {"bot":"bob","text":"Done."}]})");
  vesk::testing::RunningIde ide(
      VESK_IDE_PATH, folders, {{"VESK_FAKE_BOT_ENGINE", (root.path() / "replies.json").string()}});
  std::vector<std::string> events;
  std::map<std::string, std::string> deltas;
  ide.on_frame = [&](std::string_view frame, bool binary) {
    if (binary) return;
    const json::Value value = json::parse(frame);
    const json::Value* name = value.get("event");
    if (!name) return;
    const json::Value& payload = *value.get("payload");
    if (name->as_string() == "channel-status") {
      std::string line = payload.get("phase")->as_string();
      if (const json::Value* author = payload.get("author"); !author->is_null()) {
        line += " " + author->as_string();
      }
      for (const json::Value& waiting : payload.get("waiting")->as_array()) {
        line += " +" + waiting.as_string();
      }
      events.push_back(payload.get("thread")->as_string() + " " + line);
    } else if (name->as_string() == "bot-reply-delta") {
      deltas[payload.get("author")->as_string()] += payload.get("text")->as_string();
    } else if (name->as_string() == "chat-message-added") {
      const json::Value& message = *payload.get("message");
      events.push_back(payload.get("thread")->as_string() + " " +
                       message.get("author")->as_string() + ": " +
                       message.get("text")->as_string());
    }
  };

  const json::Value created =
      ide.call("channels_create", R"({"channel":{"name":"Crew","members":["ana","bob"]}})");
  ASSERT_TRUE(created.get("ok")->as_bool()) << json::to_string(created);
  const json::Value sent = ide.call("channels_chat", R"({"id":"crew","text":"@ana hi"})");
  ASSERT_TRUE(sent.get("ok")->as_bool()) << json::to_string(sent);
  // Ana answers from the program's engine and hands the message to Bob.
  EXPECT_EQ(events,
            (std::vector<std::string>{
                "channel:crew user: @ana hi", "channel:crew routing", "channel:crew answering ana",
                "channel:crew bot: Hi, over to @bob", "channel:crew answering bob",
                "channel:crew bot: Done.", "channel:crew idle"}));
  EXPECT_EQ(deltas["ana"], "Hi, over to @bob");

  const json::Value conversation = ide.call("channels_conversation", R"({"id":"crew"})");
  ASSERT_TRUE(conversation.get("ok")->as_bool());
  const auto& messages = conversation.get("data")->as_array();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].get("speaker")->as_string(), "ana");
  EXPECT_EQ(messages[2].get("speaker")->as_string(), "bob");
  EXPECT_TRUE(fs::is_regular_file(folders.home / "channels" / "crew" / "conversation.sqlite3"));

  const json::Value busy_free = ide.call("channels_stop", R"({"id":"crew"})");
  EXPECT_EQ(json::to_string(*busy_free.get("data")), "false");
  EXPECT_TRUE(ide.call("channels_delete", R"({"id":"crew"})").get("ok")->as_bool());
  EXPECT_EQ(json::to_string(*ide.call("channels_list", "{}").get("data")), "[]");
}

// A member deleted while another answers gets no turn and stays deleted: the Claude CLI's turn
// makes no default bot of its id, and no channel lists it any longer.
TEST(ChannelProgram, AMemberDeletedDuringAnExchangeStaysDeletedAndLeavesTheChannel) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  for (const char* id : {"ana", "bob"}) {
    write_file(folders.home / "bots" / id / "bot.json",
               std::string(R"({"name":")") + id + R"(","provider":"claude"})");
    write_file(folders.home / "bots" / id / "INSTRUCTIONS.md", "Be brief.");
  }
  const fs::path go = root.path() / "go";
  const fs::path log = root.path() / "claude.log";
  write_file(
      root.path() / "script",
      "@wait-file " + go.string() +
          "\n"
          R"({"type":"result","subtype":"success","is_error":false,"result":"Hi.","session_id":"s"})"
          "\n");
  vesk::testing::RunningIde ide(
      VESK_IDE_PATH, folders,
      {{"SHELL", "/bin/sh"},
       {"PATH", std::string(VESK_FAKE_CLAUDE_DIR) + ":" + std::getenv("PATH")},
       {"PYTHONDONTWRITEBYTECODE", "1"},
       {"FAKE_CLAUDE_SCRIPT", (root.path() / "script").string()},
       {"FAKE_CLAUDE_STREAM_LOG", log.string()}});
  ASSERT_TRUE(ide.call("channels_create", R"({"channel":{"name":"Crew","members":["ana","bob"]}})")
                  .get("ok")
                  ->as_bool());
  ide.send(R"({"id":1000,"cmd":"channels_chat","args":{"id":"crew","text":"@ana @bob hi"}})");
  // Ana's turn has started and waits; Bob is deleted meanwhile.
  ASSERT_TRUE(vesk::testing::eventually([&] { return fs::exists(log); }));
  const json::Value deleted = ide.call("bots_delete", R"({"id":"bob"})");
  ASSERT_TRUE(deleted.get("ok")->as_bool()) << json::to_string(deleted);
  write_file(go, "");
  for (;;) {
    bool binary = false;
    const std::string frame = ide.read_frame(binary);
    if (binary) continue;
    const json::Value value = json::parse(frame);
    if (const json::Value* id = value.get("id"); id && json::to_string(*id) == "1000") {
      ASSERT_TRUE(value.get("ok")->as_bool()) << frame;
      break;
    }
  }

  const std::string bots = json::to_string(*ide.call("bots_list", "{}").get("data"));
  EXPECT_NE(bots.find(R"("id":"ana")"), std::string::npos) << bots;
  EXPECT_EQ(bots.find("bob"), std::string::npos) << bots;
  EXPECT_FALSE(fs::exists(folders.home / "bots" / "bob"));
  EXPECT_EQ(json::to_string(*ide.call("channels_list", "{}").get("data")),
            R"([{"id":"crew","name":"Crew","members":["ana"]}])");
  // Only Ana answered.
  const json::Value conversation = ide.call("channels_conversation", R"({"id":"crew"})");
  const auto& messages = conversation.get("data")->as_array();
  ASSERT_EQ(messages.size(), 2u) << json::to_string(conversation);
  EXPECT_EQ(messages[1].get("speaker")->as_string(), "ana");
  EXPECT_EQ(messages[1].get("text")->as_string(), "Hi.");
}

}  // namespace
}  // namespace vesk::desktop::bots
