// Keeping a bot's answer from a thread as a report among the bot's home documents. Before
// anything is written the conversation is examined: the thread must be a plain folder tree inside
// the bot's folder (no link anywhere on the way), the conversation must not be confidential, and
// the message must be a finished, plain answer of the bot. Failures are ipc::BotHomeError kinds.
#pragma once

#include <string>

#include "desktop/bots/conversations/chat.hpp"

namespace vesk::desktop::bots {

// Saves the text of the thread's message `message` as the first version of the report `name`.
void save_reply_as_report(BotChat& chat, const std::string& bot, const std::string& thread,
                          const std::string& message, const std::string& name);

}  // namespace vesk::desktop::bots
