// A bot's access request placed in its thread's conversation while its turn runs: shown after
// the reply being written, once that reply is stored.
#include "desktop/bots/bot_chat.hpp"
#include "desktop/bots/bot_error.hpp"
#include "desktop/bots/bot_folder.hpp"
#include "desktop/bots/bot_threads.hpp"
#include "desktop/bots/conversation_paging.hpp"

namespace vesk::desktop::bots {
namespace {

// A pending request may be answered once the reply it follows has landed.
bool answerable(const ChatMessage& message, const std::vector<ChatMessage>& messages) {
  const auto& after = message.request->after_reply;
  if (!after) return true;
  return std::any_of(messages.begin(), messages.end(), [&](const ChatMessage& other) {
    return other.id == *after && other.author != Author::User && !other.request;
  });
}

}  // namespace

std::optional<ChatMessage> BotChat::post_access_request(const std::string& bot,
                                                        const std::string& thread,
                                                        AccessRequest request,
                                                        const std::string& text) {
  const HeldFolder bot_folder = open_bot_folder(root_, bot);
  const std::string target = thread_or_first(bot_folder, thread);
  const HeldFolder folder = existing_thread_folder(bot_folder, target);
  std::lock_guard turns(turns_mutex_);
  const std::vector<ChatMessage> messages = all_messages(folder);
  const std::optional<std::string> writing = reply_being_written(bot, target);
  for (const ChatMessage& message : messages) {
    if (!message.request || message.request->state != AccessState::Pending ||
        !same_access_request(*message.request, request)) {
      continue;
    }
    if (message.request->after_reply == writing || answerable(message, messages)) {
      return std::nullopt;
    }
  }
  request.after_reply = writing;
  request.state = AccessState::Pending;
  ChatMessage posted = new_chat_message(Author::Bot, text);
  posted.request = std::move(request);
  append_messages(folder, {posted});
  if (writing) {
    std::lock_guard live(live_mutex_);
    auto it = live_.find(chat_answer_key(bot, target));
    if (it != live_.end() && it->second.reply_id == writing && !it->second.request_id) {
      it->second.request_id = posted.id;
    }
  }
  return posted;
}

}  // namespace vesk::desktop::bots
