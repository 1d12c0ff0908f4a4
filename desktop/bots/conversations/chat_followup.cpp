#include "desktop/bots/conversations/chat_followup.hpp"

namespace vesk::desktop::bots {

void after_answered(BotChat& chat, const std::string& bot, const std::string& thread,
                    const Submitted& submitted) {
  if (!std::holds_alternative<submitted::Answered>(submitted)) return;
  chat.count_message_for_capture(bot, thread);
  chat.continue_queue(bot, thread);
  chat.start_chat_task(bot, thread);
}

}  // namespace vesk::desktop::bots
