// `bot_request`: a bot asks the person for access to one registered project or for command
// patterns; the request waits in its direct chat for the person's answer.
#pragma once

#include <string>

#include "core/json/value.hpp"
#include "desktop/bots/bot_tool_answer.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

class BotChat;

ToolOutcome run_bot_request(BotChat& chat, worktrees::RegisteredRepos& repos,
                            const std::string& bot, const std::string& thread,
                            const core::json::Value& arguments);

}  // namespace vesk::desktop::bots
