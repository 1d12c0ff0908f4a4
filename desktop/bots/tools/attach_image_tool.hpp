// `bot_attach_image`: a bot hands the person one existing PNG of a project it was granted, as an
// image of its running turn in the direct chat.
#pragma once

#include <string>

#include "core/json/value.hpp"
#include "desktop/bots/catalog/tool_answer.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

class BotChat;

ToolOutcome run_bot_attach_image(BotChat& chat, worktrees::RegisteredRepos& repos,
                                 const std::string& bot, const std::string& thread,
                                 const core::json::Value& arguments);

}  // namespace vesk::desktop::bots
