// The chat's reading of a bot's threads, behind the thread and conversation commands: list,
// create, rename and delete threads; read a conversation whole or by page; find a picture of a
// conversation. Two rules of the chat hold here: a thread is never deleted while it answers, and
// the messages that belong after a reply still being written stay hidden until it lands. Each
// operation resolves the bot, then the thread, and fails with BotError.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/threads.hpp"

namespace vesk::desktop::bots {

std::vector<ThreadSummary> list_bot_threads(BotChat& chat, const std::string& bot);
ThreadSummary create_bot_thread(BotChat& chat, const std::string& bot);
ThreadSummary rename_bot_thread(BotChat& chat, const std::string& bot, const std::string& thread,
                                const std::string& title);
// BotBusy while the thread answers (checked first, and held across the removal).
void delete_bot_thread(BotChat& chat, const std::string& bot, const std::string& thread);

// Every shown message of the thread, oldest first.
std::vector<ChatMessage> read_bot_conversation(BotChat& chat, const std::string& bot,
                                               const std::string& thread);
// One page: by `around` when given, else by `after`, else by `before` (none: the newest).
ConversationPage read_bot_conversation_page(BotChat& chat, const std::string& bot,
                                            const std::string& thread, const PageQuery& query);

// A picture of the conversation: the thread's folder and the picture of the first message that
// carries it. ImageNotFound when no message of this thread does.
struct FoundImage {
  HeldFolder thread;
  ChatImage image;
};
FoundImage find_chat_image(BotChat& chat, const std::string& bot, const std::string& thread,
                           const std::string& image);

}  // namespace vesk::desktop::bots
