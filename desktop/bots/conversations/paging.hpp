// Every read and write of a conversation's store. Each call opens its own connection (readers
// without creating anything, writers creating the store) and closes it before it returns.
//
// A bot's access request raised during its reply is stored pending and tied to that reply
// (`afterReply`); it stays hidden from every page, from the latest message and from the released
// list until the reply has landed as a plain bot or error message. Only `all_messages` and the
// discard of stale requests see it before.
//
// Writes are all-or-nothing: on failure the conversation stays as it was. Callers in one process
// serialise the calls of one chat under the chat's lock; between connections SQLite's locks
// decide (writes take the write lock first). Failures are BotErrors of the store's kinds, and
// PositionGone ("this position is no longer in the conversation") for a cursor that is not stored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bots/conversations/records.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

// The most messages a page holds; a limit of 0 reads one.
inline constexpr uint32_t kMostPageMessages = 100;

// ----- pages ------------------------------------------------------------------------------------

// The page that ends just before `before` (the newest page without it). The cursor itself need
// not be shown. A folder without a store gives the empty page when there is no cursor.
ConversationPage conversation_page_before(const HeldFolder& folder,
                                          const std::optional<std::string>& before, uint32_t limit);
// The page that starts just after `after`.
ConversationPage conversation_page_after(const HeldFolder& folder, std::string_view after,
                                         uint32_t limit);
// The page around the shown message `around`, leaning to the newer side: up to half of it goes
// to older messages when enough newer ones exist.
ConversationPage conversation_page_around(const HeldFolder& folder, std::string_view around,
                                          uint32_t limit);

// What the page command asks: by `around` when given, else by `after`, else by `before`.
struct PageQuery {
  std::optional<std::string> before;
  std::optional<std::string> around;
  std::optional<std::string> after;
  uint32_t limit = 0;
};
ConversationPage read_conversation_page(const HeldFolder& folder, const PageQuery& query);
// The page around `id` when that message is shown, else the empty page.
ConversationPage conversation_page_at(const HeldFolder& folder, std::string_view id,
                                      uint32_t limit);

// ----- whole reads ------------------------------------------------------------------------------

// The newest shown message that may stand as the conversation's latest: not an error, with text
// or a picture.
std::optional<ChatMessage> last_visible_message(const HeldFolder& folder);
// Every shown message, oldest first.
std::vector<ChatMessage> released_messages(const HeldFolder& folder);
// Every stored message, shown or not, oldest first.
std::vector<ChatMessage> all_messages(const HeldFolder& folder);
// Shown messages from the newest back, handed to `visit` until it answers false; only the rows
// visited are read, so a long conversation costs what its tail costs. `visit` runs inside the
// read and must not call the store itself.
void visit_released_newest_first(const HeldFolder& folder,
                                 const std::function<bool(const ChatMessage&)>& visit);
// Every stored message from the newest back with its position counted from the oldest (0 is
// the oldest), handed to `visit` until it answers false; answers how many are stored. Only the
// rows visited are read.
uint64_t visit_all_newest_first(const HeldFolder& folder,
                                const std::function<bool(const ChatMessage&, uint64_t)>& visit);
// Whether a message of that id is stored (shown or not).
bool conversation_has_message(const HeldFolder& folder, std::string_view id);

// ----- writes -----------------------------------------------------------------------------------

// Adds the messages at the end in order, skipping ids stored already: writing a message twice
// leaves one row where it was. The change time moves only when something was added.
void append_messages(const HeldFolder& folder, const std::vector<ChatMessage>& messages);
// Inserts the message just before or after `anchor`; at the end when the anchor is not stored.
// A message whose id is stored already changes nothing.
void insert_message_beside(const HeldFolder& folder, std::string_view anchor,
                           const ChatMessage& message, bool after);
inline void insert_message_before(const HeldFolder& folder, std::string_view anchor,
                                  const ChatMessage& message) {
  insert_message_beside(folder, anchor, message, false);
}
inline void insert_message_after(const HeldFolder& folder, std::string_view anchor,
                                 const ChatMessage& message) {
  insert_message_beside(folder, anchor, message, true);
}
// Replaces the whole conversation by the list (slots 1, 2, 3, ...); a list that repeats an id
// fails and changes nothing.
void replace_messages(const HeldFolder& folder, const std::vector<ChatMessage>& messages);
// Deletes the pending access requests whose reply never landed, with a warning naming how many.
// A folder without a store (a legacy file included) is left alone.
void discard_stale_pending(const HeldFolder& folder);

// For a message held in memory: its request names no reply, or `messages` holds that reply as a
// bot or error message without a request of its own.
bool request_is_released(const ChatMessage& message, const std::vector<ChatMessage>& messages);

// ----- the chat's names for the same calls ------------------------------------------------------

inline std::vector<ChatMessage> read_all_messages(const HeldFolder& folder) {
  return all_messages(folder);
}
inline std::vector<ChatMessage> read_conversation(const HeldFolder& folder) {
  return released_messages(folder);
}
inline void write_messages(const HeldFolder& folder, const std::vector<ChatMessage>& messages) {
  append_messages(folder, messages);
}
inline void replace_all_messages(const HeldFolder& folder,
                                 const std::vector<ChatMessage>& messages) {
  replace_messages(folder, messages);
}
// The reply directly after the question it answers.
inline void store_reply_after(const HeldFolder& folder, std::string_view question_id,
                              const ChatMessage& reply) {
  insert_message_after(folder, question_id, reply);
}
// The reply directly in front of the request message it answers.
inline void store_reply_before(const HeldFolder& folder, std::string_view request_id,
                               const ChatMessage& reply) {
  insert_message_before(folder, request_id, reply);
}

}  // namespace vesk::desktop::bots
