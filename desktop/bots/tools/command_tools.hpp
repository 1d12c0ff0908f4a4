// The tools through which a bot runs commands beyond its turn: `bot_start_command`,
// `bot_commands_status` and `bot_stop_command`, thin over the app's bot process table.
#pragma once

#include <filesystem>
#include <string>

#include "core/json/value.hpp"
#include "desktop/bots/catalog/tool_answer.hpp"
#include "desktop/bots/registry/conversation_key.hpp"

namespace vesk::desktop::bots {

class BotProcesses;

ToolOutcome run_bot_start_command(const std::filesystem::path& root, BotProcesses& processes,
                                  const ConversationKey& conversation, const std::string& bot,
                                  const core::json::Value& arguments);
ToolOutcome run_bot_commands_status(BotProcesses& processes, const std::string& bot);
ToolOutcome run_bot_stop_command(BotProcesses& processes, const std::string& bot,
                                 const core::json::Value& arguments);

}  // namespace vesk::desktop::bots
