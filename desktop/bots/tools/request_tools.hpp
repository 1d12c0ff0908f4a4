// `bot_request`: a bot asks the person for access to one registered project or for command
// patterns; the request waits in its direct chat for the person's answer.
#pragma once

#include <string>

#include "core/json/value.hpp"
#include "desktop/bots/catalog/tool_answer.hpp"
#include "desktop/bots/registry/access.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

class BotChat;

// Posts the request in the bot's direct chat for the person to answer; the tool's answer.
ToolOutcome bot_request_text(BotChat& chat, const std::string& bot, const std::string& thread,
                             AccessRequest request, const std::string& reason, const std::string& label);

ToolOutcome run_bot_request(BotChat& chat, worktrees::RegisteredRepos& repos,
                            const std::string& bot, const std::string& thread,
                            const core::json::Value& arguments);

}  // namespace vesk::desktop::bots
