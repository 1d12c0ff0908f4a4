// The hook hub's front-end command (`hub_status`) and its place in the desktop's set-up.
#pragma once

#include <filesystem>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::agents {

void register_hub_commands(ipc::CommandTable& table);

// Starts the hub, registers it (and its listener) as state and publishes `<home>/hub.json`; a hub
// file that cannot be written is left out (sessions then find the hub by port and token).
void start_hub(ipc::AppHandle& app, const std::filesystem::path& home);

}  // namespace vesk::desktop::agents
