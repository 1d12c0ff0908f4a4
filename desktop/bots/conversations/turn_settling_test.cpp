#include "desktop/bots/conversations/turn_settling.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vesk::desktop::bots
