// The channel commands through the dispatcher, over real channel folders and conversation
// stores, with the fake engine answering.
#include "desktop/bots/conversations/channel_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "desktop/bots/conversations/activity_commands.hpp"
#include "desktop/bots/conversations/channel_chat.hpp"
#include "desktop/bots/conversations/fake_bot_engine.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::testing::CommandHarness;
using ipc::testing::expect_command_cases;
using vesk::testing::write_file;

ipc::CommandTable channel_table() {
  ipc::CommandTable table;
  register_channel_commands(table);
  return table;
}

TEST(ChannelCommands, AnswerThroughTheTable) {
  vesk::testing::TempDir home;
  const auto bots = home / "bots";
  write_file(bots / "ana" / "bot.json", R"({"name":"Ana","provider":"claude"})");
  write_file(bots / "bob" / "bot.json", R"({"name":"Bob","provider":"claude"})");
  write_file(bots / "ana" / "INSTRUCTIONS.md", "Greets.");
  write_file(home / "replies.json", R"({"replies":[{"bot":"ana","text":"Hello there"}]})");
  auto engine = std::make_shared<FakeBotEngine>(home / "replies.json");
  CommandHarness harness(channel_table());
  harness.manage(std::make_shared<ChannelChat>(channels_folder_of(home.path()), bots,
                                               [engine] { return engine; }));
  write_file(channels_folder_of(home.path()) / "broken" / "channel.json", "{");

  expect_command_cases(
      harness,
      {
          {"create", "channels_create",
           R"({"channel":{"name":" Daily  Stand-up! ","members":["ana","bob","ana"]}})", true,
           R"({"id":"daily-stand-up","name":"Daily  Stand-up!","members":["ana","bob"]})", ""},
          {"taken", "channels_create", R"({"channel":{"name":"daily stand up","members":[]}})",
           false, "", "invalidBot"},
          {"no members key", "channels_create", R"({"channel":{"name":"X"}})", false, "", ""},
          {"unknown member", "channels_create", R"({"channel":{"name":"X","members":["zed"]}})",
           false, "", "invalidBot"},
          {"list", "channels_list", "{}", true,
           R"([{"id":"daily-stand-up","name":"Daily  Stand-up!","members":["ana","bob"]}])", ""},
          {"empty conversation", "channels_conversation", R"({"id":"daily-stand-up"})", true, "[]",
           ""},
          {"members", "channels_update_members", R"({"id":"daily-stand-up","members":["ana"]})",
           true, R"({"id":"daily-stand-up","name":"Daily  Stand-up!","members":["ana"]})", ""},
          {"blank message", "channels_chat", R"({"id":"nowhere","text":"  "})", false, "",
           "invalidBot"},
          {"chat", "channels_chat", R"({"id":"daily-stand-up","text":"hi"})", true, "null", ""},
          {"nothing to stop", "channels_stop", R"({"id":"daily-stand-up"})", true, "false", ""},
          {"broken delete", "channels_delete", R"({"id":"broken"})", false, "", "invalidBot"},
          {"delete", "channels_delete", R"({"id":"daily-stand-up"})", true, "null", ""},
          {"deleted", "channels_conversation", R"({"id":"daily-stand-up"})", false, "",
           "invalidBot"},
      });
  EXPECT_FALSE(std::filesystem::exists(channels_folder_of(home.path()) / "daily-stand-up"));
}

TEST(ChannelCommands, ConversationListsTheStoredMessages) {
  vesk::testing::TempDir home;
  write_file(home / "bots" / "ana" / "bot.json", R"({"name":"Ana","provider":"claude"})");
  write_file(home / "bots" / "ana" / "INSTRUCTIONS.md", "Greets.");
  write_file(home / "replies.json", R"({"replies":[{"text":"Hello there"}]})");
  auto engine = std::make_shared<FakeBotEngine>(home / "replies.json");
  CommandHarness harness(channel_table());
  harness.manage(std::make_shared<ChannelChat>(channels_folder_of(home.path()), home / "bots",
                                               [engine] { return engine; }));
  ASSERT_TRUE(
      harness.call("channels_create", R"({"channel":{"name":"Ops","members":["ana"]}})").ok);
  ASSERT_TRUE(harness.call("channels_chat", R"({"id":"ops","text":" hi "})").ok);
  const ipc::Reply reply = harness.call("channels_conversation", R"({"id":"ops"})");
  ASSERT_TRUE(reply.ok);
  const core::json::Value& messages = reply.value;
  ASSERT_EQ(messages.as_array().size(), 2u);
  EXPECT_EQ(messages.as_array()[0].get("text")->as_string(), "hi");
  EXPECT_EQ(messages.as_array()[0].get("author")->as_string(), "user");
  EXPECT_EQ(messages.as_array()[1].get("text")->as_string(), "Hello there");
  EXPECT_EQ(messages.as_array()[1].get("speaker")->as_string(), "ana");
}

TEST(ChannelCommands, AChannelsActivityIsReadThroughTheActivityCommand) {
  vesk::testing::TempDir home;
  write_file(home / "bots" / "ana" / "bot.json", R"({"name":"Ana","provider":"claude"})");
  write_file(home / "bots" / "ana" / "INSTRUCTIONS.md", "Greets.");
  write_file(home / "replies.json", R"({"replies":[{"text":"Hello there"}]})");
  auto engine = std::make_shared<FakeBotEngine>(home / "replies.json");
  ipc::CommandTable table = channel_table();
  register_activity_commands(table);
  CommandHarness harness(std::move(table));
  harness.manage(std::make_shared<BotsRoot>(bots_root_of(home.path())));
  const auto chat = std::make_shared<ChannelChat>(channels_folder_of(home.path()), home / "bots",
                                                  [engine] { return engine; });
  harness.manage(chat);
  EXPECT_EQ(harness.call("bots_activity", R"({"conversation":"channel:ops","replyIds":[]})").ok,
            false);  // unknown without the channel chat's reader
  harness.manage(std::static_pointer_cast<ChannelActivity>(chat));
  ASSERT_TRUE(
      harness.call("channels_create", R"({"channel":{"name":"Ops","members":["ana"]}})").ok);
  ASSERT_TRUE(harness.call("channels_chat", R"({"id":"ops","text":"hi"})").ok);
  const std::string reply = harness.call("channels_conversation", R"({"id":"ops"})")
                                .value.as_array()[1].get("id")->as_string();
  const ipc::Reply activity = harness.call(
      "bots_activity", R"({"conversation":"channel:ops","replyIds":[")" + reply + R"("]})");
  ASSERT_TRUE(activity.ok) << core::json::to_string(activity.value);
  EXPECT_NE(core::json::to_string(activity.value).find(reply), std::string::npos);
  EXPECT_EQ(harness.call("bots_activity", R"({"conversation":"channel:nope","replyIds":[]})").ok,
            false);
}

}  // namespace
}  // namespace vesk::desktop::bots
