#include "desktop/bots/conversations/turn_settling.hpp"

#include <algorithm>
#include <set>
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
  std::vector<TurnRecord> kept;
  // Questions that never reached the conversation go to its end, in file order. Appending them
  // gives the conversation that rewriting it whole with them at the end would.
  std::vector<ChatMessage> missing;
  std::set<std::string> added;
  for (TurnRecord& record : records) {
    if (record.state != TurnState::Running) {
      kept.push_back(std::move(record));
      continue;
    }
    if (conversation_has_message(thread, reply_message_id(record.question.id))) continue;
    record.state = TurnState::Interrupted;
    if (!added.contains(record.question.id) &&
        !conversation_has_message(thread, record.question.id)) {
      added.insert(record.question.id);
      missing.push_back(record.question);
    }
    kept.push_back(std::move(record));
  }
  if (!missing.empty()) append_messages(thread, missing);
  write_turns(thread, kept);
}

}  // namespace vesk::desktop::bots
