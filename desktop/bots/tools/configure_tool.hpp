// `bot_configure`: a bot proposes a change of its own configuration (or a new bot), which waits in
// its direct chat as a request until the person approves it.
#pragma once

#include <string>

#include "core/json/value.hpp"
#include "desktop/bots/catalog/tool_answer.hpp"

namespace vesk::desktop::bots {

class BotChat;

// The refusal of a change that cannot be read, with an example of a valid call.
std::string invalid_change_text();

ToolOutcome run_bot_configure(BotChat& chat, const std::string& bot, const std::string& thread,
                              const core::json::Value& arguments);

}  // namespace vesk::desktop::bots
