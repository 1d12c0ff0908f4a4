#include "desktop/bots/chat_reply_sink.hpp"

#include "desktop/ipc/events.hpp"

namespace vesk::desktop::bots {

ReplyDeltaSink reply_delta_sink(ipc::AppHandle& app) {
  return [&app](const BotReplyDelta& delta) {
    try {
      ipc::emit(app, delta);
    } catch (const std::exception&) {
      // At shutdown the registry may be gone already.
    }
  };
}

void after_answered(BotChat& chat, const std::string& bot, const std::string& thread,
                    const Submitted& submitted) {
  if (!std::holds_alternative<submitted::Answered>(submitted)) return;
  chat.continue_queue(bot, thread);
  chat.start_chat_task(bot, thread);
}

}  // namespace vesk::desktop::bots
