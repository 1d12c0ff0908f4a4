#include "desktop/bots/conversations/turn_settling.hpp"

#include <algorithm>
#include <vector>

#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/turn_records.hpp"

namespace vesk::desktop::bots {

void recover_thread_turns(const HeldFolder& thread) {
  discard_stale_pending(thread);
  std::vector<TurnRecord> records = read_turns(thread);
  const bool any_running = std::any_of(records.begin(), records.end(), [](const TurnRecord& r) {
    return r.state == TurnState::Running;
  });
  if (!any_running) return;
  std::vector<ChatMessage> messages = all_messages(thread);
  const auto stored = [&](const std::string& id) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const ChatMessage& m) { return m.id == id; });
  };
  std::vector<TurnRecord> kept;
  for (TurnRecord& record : records) {
    if (record.state != TurnState::Running) {
      kept.push_back(std::move(record));
      continue;
    }
    if (stored(reply_message_id(record.question.id))) continue;
    record.state = TurnState::Interrupted;
    // A question that never reached the conversation goes to its end.
    if (!stored(record.question.id)) messages.push_back(record.question);
    kept.push_back(std::move(record));
  }
  replace_messages(thread, messages);
  write_turns(thread, kept);
}

}  // namespace vesk::desktop::bots
