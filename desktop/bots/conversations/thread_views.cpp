#include "desktop/bots/conversations/thread_views.hpp"

#include <algorithm>

#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"

namespace vesk::desktop::bots {
namespace {

HeldFolder thread_folder(BotChat& chat, const std::string& bot, const std::string& thread) {
  return existing_thread_folder(open_bot_folder(chat.bots_root(), bot), thread);
}

// Leaves out the messages placed after the reply the thread's turn still writes.
void hide_after_reply(BotChat& chat, const std::string& bot, const std::string& thread,
                      std::vector<ChatMessage>& messages) {
  const std::optional<std::string> reply = chat.reply_being_written(bot, thread);
  if (!reply) return;
  std::erase_if(messages, [&](const ChatMessage& message) {
    return message.request && message.request->after_reply == reply;
  });
}

}  // namespace

std::vector<ThreadSummary> list_bot_threads(BotChat& chat, const std::string& bot) {
  return list_threads(open_bot_folder(chat.bots_root(), bot));
}

ThreadSummary create_bot_thread(BotChat& chat, const std::string& bot) {
  return create_thread(open_bot_folder(chat.bots_root(), bot));
}

ThreadSummary rename_bot_thread(BotChat& chat, const std::string& bot, const std::string& thread,
                                const std::string& title) {
  return rename_thread(open_bot_folder(chat.bots_root(), bot), thread, title);
}

void delete_bot_thread(BotChat& chat, const std::string& bot, const std::string& thread) {
  chat.without_thread_answer(
      bot, thread, [&] { delete_thread(open_bot_folder(chat.bots_root(), bot), thread); });
  chat.forget_thread(bot, thread);
}

std::vector<ChatMessage> read_bot_conversation(BotChat& chat, const std::string& bot,
                                               const std::string& thread) {
  const HeldFolder folder = thread_folder(chat, bot, thread);
  std::vector<ChatMessage> messages;
  chat.with_turns_lock([&] {
    messages = released_messages(folder);
    hide_after_reply(chat, bot, thread, messages);
  });
  return messages;
}

ConversationPage read_bot_conversation_page(BotChat& chat, const std::string& bot,
                                            const std::string& thread, const PageQuery& query) {
  const HeldFolder folder = thread_folder(chat, bot, thread);
  ConversationPage page;
  chat.with_turns_lock([&] {
    page = read_conversation_page(folder, query);
    hide_after_reply(chat, bot, thread, page.messages);
    hide_after_reply(chat, bot, thread, page.pending_requests);
  });
  return page;
}

FoundImage find_chat_image(BotChat& chat, const std::string& bot, const std::string& thread,
                           const std::string& image) {
  const HeldFolder folder = thread_folder(chat, bot, thread);
  std::optional<ChatImage> found;
  chat.with_turns_lock([&] {
    for (const ChatMessage& message : all_messages(folder)) {
      if (message.image && message.image->id == image) {
        found = message.image;
        return;
      }
    }
  });
  if (!found) throw BotError(BotError::Kind::ImageNotFound);
  return FoundImage{folder, std::move(*found)};
}

}  // namespace vesk::desktop::bots
