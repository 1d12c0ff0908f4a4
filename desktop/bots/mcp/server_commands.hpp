// The details tab's MCP server list of a bot: list, review a pasted configuration, save what was
// reviewed, remove one. Served to the main window only.
#pragma once

#include "desktop/bots/mcp/commands.hpp"  // require_mcp_window
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

void register_mcp_server_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
