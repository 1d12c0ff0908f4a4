// A channel through the running program's bridge: created, sent a message that both members are
// asked to answer, with the events the screen follows, and read back from its store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/json/json.hpp"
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
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders);
  std::vector<std::string> events;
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
  const json::Value sent = ide.call("channels_chat", R"({"id":"crew","text":"@bob @ana hi"})");
  ASSERT_TRUE(sent.get("ok")->as_bool()) << json::to_string(sent);
  // No engine answers in this build: each member's turn becomes an error reply.
  const std::string none = "no engine can answer bots in this build yet";
  EXPECT_EQ(events,
            (std::vector<std::string>{"channel:crew user: @bob @ana hi", "channel:crew routing",
                                      "channel:crew answering ana +bob",
                                      "channel:crew error: " + none, "channel:crew answering bob",
                                      "channel:crew error: " + none, "channel:crew idle"}));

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

}  // namespace
}  // namespace vesk::desktop::bots
