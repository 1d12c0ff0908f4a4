#include "desktop/bots/conversations/records.hpp"

#include "core/json/uuid.hpp"

namespace vesk::desktop::bots {

ChatMessage new_chat_message(Author author, std::string text) {
  ChatMessage message;
  message.id = core::json::Uuid::v4().to_string();
  message.author = author;
  message.text = std::move(text);
  message.at = core::fs::unix_secs_now();
  return message;
}

std::string_view author_name(Author author) {
  switch (author) {
    case Author::User:
      return "user";
    case Author::Bot:
      return "bot";
    case Author::Error:
      return "error";
  }
  return "user";
}

ChatMessage with_request(ChatMessage message, AccessRequest request) {
  message.request = std::move(request);
  return message;
}

}  // namespace vesk::desktop::bots
