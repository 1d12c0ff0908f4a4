// The chat commands through the dispatcher, over real bot folders and conversation stores.
#include "desktop/bots/chat_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "desktop/bots/bot_folder.hpp"
#include "desktop/bots/bot_threads.hpp"
#include "desktop/bots/bots_root.hpp"
#include "desktop/bots/conversation_paging.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using ipc::testing::CommandHarness;
using ipc::testing::expect_command_cases;

ipc::CommandTable chat_table() {
  ipc::CommandTable table;
  register_chat_commands(table);
  return table;
}

ChatMessage message(std::string id, Author author, std::string text, uint32_t at) {
  return ChatMessage{.id = std::move(id), .author = author, .text = std::move(text), .at = {at}};
}

class ChatCommands : public ::testing::Test {
 protected:
  ChatCommands() : root_(bots_root_of(home_.path()).path) {
    for (const char* bot : {"ana", "bob", "cy"}) {
      vesk::testing::write_file(root_ / bot / "bot.json",
                                std::string(R"({"name":")") + bot + "\"}");
    }
    harness_.manage(std::make_shared<BotsRoot>(BotsRoot{root_}));
  }
  HeldFolder bot(const char* id) const { return open_bot_folder(root_, id); }
  // A new thread of the bot holding the messages.
  std::string thread_with(const char* id, const std::vector<ChatMessage>& messages) const {
    const std::string thread = create_thread(bot(id)).id;
    append_messages(existing_thread_folder(bot(id), thread), messages);
    return thread;
  }

  vesk::testing::TempDir home_;
  fs::path root_;
  CommandHarness harness_{chat_table()};
};

TEST_F(ChatCommands, PreviewsShowEachBotsLatestMessageAsOneLine) {
  thread_with("ana", {message("a1", Author::User, "old question", 10)});
  const std::string latest = thread_with(
      "ana",
      {message("a2", Author::User, "newer", 20),
       message("a3", Author::Bot, "Pick one:\n```vesk-ui\n{\"form\":1}\n```\n  then   send", 30)});
  create_thread(bot("bob"));
  ChatMessage picture = message("c1", Author::User, " ", 5);
  picture.image = ChatImage{.id = std::string(32, 'a'), .name = "cat.png", .width = 1, .height = 1};
  const std::string cy = thread_with("cy", {picture});

  expect_command_cases(harness_,
                       {{"previews", "bots_message_previews", "{}", true,
                         R"([{"bot":"ana","thread":")" + latest +
                             R"(","author":"bot","text":"Pick one: then send","at":30},)"
                             R"({"bot":"cy","thread":")" +
                             cy + R"(","author":"user","text":"Image attachment","at":5}])",
                         ""}});
}

TEST_F(ChatCommands, NoBotsRootMeansNoPreviews) {
  fs::remove_all(root_);
  expect_command_cases(harness_, {{"none", "bots_message_previews", "{}", true, "[]", ""}});
}

}  // namespace
}  // namespace vesk::desktop::bots
