// The front end's side of the MCP approval gate: a conversation's held calls and the person's
// answer to one, and each server's approval rule. Served to the main window only.
#pragma once

#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::bots {

void register_mcp_gate_commands(ipc::CommandTable& table);
void declare_mcp_gate_events(ipc::EventRegistry& registry);

}  // namespace vesk::desktop::bots
