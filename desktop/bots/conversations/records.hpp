// The records of one bot conversation: a message with its author, and the page of messages the
// chat view scrolls through. A message is stored as compact JSON, one per row of the
// conversation's store, and travels to the front end in the same form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/fs/unix_secs.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/home/image.hpp"
#include "desktop/bots/registry/access.hpp"

namespace vesk::desktop::bots {

enum class Author { User, Bot, Error };
// clang-format off
VESK_JSON_UNIT_ENUM(Author, .module("vesk_ide_lib::bots::bot_conversation")
    .doc(" Who wrote a message.").rename(core::json::Rename::Lower)
    .variants(VESK_UNIT(User), VESK_UNIT(Bot),
              VESK_UNIT(Error).doc(" A reply that did not come: kept for the user to see, never "
                                   "sent back to the engine.")))
// clang-format on

// "user", "bot" or "error".
std::string_view author_name(Author author);

struct ChatMessage {
  std::string id;
  Author author = Author::User;
  std::string text;
  core::fs::UnixSecs at;
  std::optional<std::string> speaker;
  std::optional<AccessRequest> request;
  std::optional<ChatImage> image;
  bool stopped = false;
  bool operator==(const ChatMessage&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ChatMessage, .module("vesk_ide_lib::bots::bot_conversation")
    .doc(" One message of a conversation. `at` is when it was written, in seconds since the Unix epoch.\n"
         " `speaker` is the bot that wrote a message in a channel; a bot's own chat leaves it empty.")
    .fields(VESK_FIELD(id), VESK_FIELD(author), VESK_FIELD(text), VESK_FIELD(at),
            VESK_FIELD(speaker).defaulted(),
            VESK_FIELD(request).defaulted().skip_if_none()
                .doc(" Set on a message that asks the person for access to a repository."),
            VESK_FIELD(image).defaulted().skip_if_none(),
            VESK_FIELD(stopped).defaulted().skip_if_false()
                .doc(" The person stopped this answer: its text is what had been written until then.")))
// clang-format on

struct ConversationPage {
  std::vector<ChatMessage> messages;
  std::optional<std::string> older_cursor;
  std::optional<std::string> newer_cursor;
  std::vector<ChatMessage> pending_requests;
  bool operator==(const ConversationPage&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ConversationPage, .module("vesk_ide_lib::bots::bot_conversation")
    .doc(" A bounded, chronological window. Its cursor is the oldest displayed message, exclusive on the next read.")
    .fields(VESK_FIELD(messages), VESK_FIELD(older_cursor), VESK_FIELD(newer_cursor),
            VESK_FIELD(pending_requests)
                .doc(" Pending access requests outside the window, so paging never hides a decision.")))
// clang-format on

// A new conversation message: a random id, the time now, the author and text, nothing else.
ChatMessage new_chat_message(Author author, std::string text);
// The message with its access request replaced by `request`; nothing else changes.
ChatMessage with_request(ChatMessage message, AccessRequest request);

}  // namespace vesk::desktop::bots
