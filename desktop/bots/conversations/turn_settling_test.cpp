#include "desktop/bots/conversations/turn_settling.hpp"

#include <gtest/gtest.h>

#include "core/sqlite/connection.hpp"
#include "core/sqlite/statement.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/conversations/turn_records.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

ChatMessage message(std::string id, Author author, std::string text) {
  ChatMessage m = new_chat_message(author, std::move(text));
  m.id = std::move(id);
  return m;
}

TEST(TurnSettling, RunningTurnsLeaveWhenAnsweredAndAreInterruptedOtherwise) {
  testing::TempDir dir;
  const HeldFolder thread = create_held_subdir(open_held_root(dir.path()), "t");
  const ChatMessage a = message("a", Author::User, "queued");
  const ChatMessage b = message("b", Author::User, "answered");
  const ChatMessage c = message("c", Author::User, "never stored");
  const ChatMessage d = message("d", Author::User, "stored, no reply");
  const ChatMessage e = message("e", Author::User, "interrupted before");
  append_messages(thread, {b, message("b-reply", Author::Bot, "yes"), d});
  write_turns(thread, {{a, TurnState::Queued},
                       {b, TurnState::Running},
                       {c, TurnState::Running},
                       {d, TurnState::Running},
                       {e, TurnState::Interrupted}});
  recover_thread_turns(thread);
  const std::vector<TurnRecord> expected{{a, TurnState::Queued},
                                         {c, TurnState::Interrupted},
                                         {d, TurnState::Interrupted},
                                         {e, TurnState::Interrupted}};
  EXPECT_EQ(read_turns(thread), expected);
  std::vector<std::string> ids;
  for (const ChatMessage& m : all_messages(thread)) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "b-reply", "d", "c"}));

  // Nothing running: nothing is written.
  const auto before = std::filesystem::last_write_time(dir / "t" / "turns.json");
  recover_thread_turns(thread);
  EXPECT_EQ(std::filesystem::last_write_time(dir / "t" / "turns.json"), before);
}

// Settling writes the whole conversation back, so its slots count from 1 again and its change time
// moves, also when every running turn had its reply.
TEST(TurnSettling, TheConversationIsWrittenBackWhole) {
  testing::TempDir dir;
  const HeldFolder thread = create_held_subdir(open_held_root(dir.path()), "t");
  const ChatMessage b = message("b", Author::User, "answered");
  append_messages(thread, {message("x", Author::User, "earlier"), b});
  insert_message_after(thread, "b", message("b-reply", Author::Bot, "yes"));
  write_turns(thread, {{b, TurnState::Running}});
  {
    auto raw = core::sqlite::Connection::open(dir / "t" / "conversation.sqlite3", {});
    raw.exec(
        "UPDATE messages SET slot = slot + 10; UPDATE conversation_metadata SET updated_at = 7");
  }
  recover_thread_turns(thread);
  EXPECT_TRUE(read_turns(thread).empty());
  auto raw = core::sqlite::Connection::open(dir / "t" / "conversation.sqlite3", {});
  EXPECT_GT(raw.query_int64("SELECT updated_at FROM conversation_metadata"), 7);
  std::string rows;
  core::sqlite::Statement listed =
      raw.prepare("SELECT slot, placement, id FROM messages ORDER BY slot, placement");
  while (listed.step()) {
    rows += std::to_string(listed.int64(0)) + "." + std::to_string(listed.int64(1)) + " " +
            listed.text(2) + ";";
  }
  EXPECT_EQ(rows, "1.0 x;2.0 b;3.0 b-reply;");
}

}  // namespace
}  // namespace vesk::desktop::bots
