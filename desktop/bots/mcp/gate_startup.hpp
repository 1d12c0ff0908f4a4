// Makes the program's one MCP approval gate and approval rules store, answers the hook hub's gate
// route with the gate, and sends "mcp-approvals-changed" when a conversation's held calls change.
#pragma once

#include <filesystem>

#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::bots {

// After the hub has started; `home` holds mcp-approvals.json.
void start_mcp_gate(ipc::AppHandle& app, const std::filesystem::path& home);

}  // namespace vesk::desktop::bots
