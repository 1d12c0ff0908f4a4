// What a command does after the chat answered a message during the call: the message counts for
// memory capture, the thread's queue goes on in the background, and notices that waited meanwhile
// are delivered.
#pragma once

#include <string>

#include "desktop/bots/conversations/chat.hpp"

namespace vesk::desktop::bots {

void after_answered(BotChat& chat, const std::string& bot, const std::string& thread,
                    const Submitted& submitted);

}  // namespace vesk::desktop::bots
