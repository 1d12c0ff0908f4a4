#include "desktop/bots/conversations/records.hpp"

namespace vesk::desktop::bots {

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
