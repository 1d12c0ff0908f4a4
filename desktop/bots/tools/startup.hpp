// The start-up step that hands the bots' `bot_*` tool calls from the agent tool router to the
// bot tool executor, over the app's bots root and bot command table, and lets an approved held
// configuration call become a proposal.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "desktop/bots/mcp/held_configuration.hpp"
#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::bots {

class BotChat;

// Run once the router is registered; without a router or bots root it does nothing. `program` is
// the program's own executable, whose command line a bot's shell calls use.
void connect_bot_tool_executor(ipc::AppHandle& app,
                               const std::optional<std::filesystem::path>& program);

// A held `bot_configure` call, or a Bash call of `<program> --cli bot_configure '<arguments>'`,
// is a configuration request; its proposal is posted through the configuration tool.
std::shared_ptr<HeldConfiguration> held_configuration(std::shared_ptr<BotChat> chat,
                                                      std::optional<std::filesystem::path> program);

}  // namespace vesk::desktop::bots
