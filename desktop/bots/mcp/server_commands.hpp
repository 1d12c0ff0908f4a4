// The details tab's MCP server list of a bot: list, review a pasted configuration, save what was
// reviewed, remove one. Served to the main window only.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// The MCP and approval commands serve the main window only; others are refused with changeRefused.
void require_mcp_window(const ipc::Window& window);

void register_mcp_server_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
