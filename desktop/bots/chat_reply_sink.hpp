// The reply stream of a command's turns: each piece of an answer goes to the front end as
// "bot-reply-delta" at once; a piece that cannot be sent is dropped.
#pragma once

#include "desktop/bots/bot_chat.hpp"
#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::bots {

ReplyDeltaSink reply_delta_sink(ipc::AppHandle& app);

// After a message was answered during a command: the thread's queue goes on in the background,
// and notices that waited meanwhile are delivered.
void after_answered(BotChat& chat, const std::string& bot, const std::string& thread,
                    const Submitted& submitted);

}  // namespace vesk::desktop::bots
