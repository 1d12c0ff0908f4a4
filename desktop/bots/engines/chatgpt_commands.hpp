// The ChatGPT account's commands (status, sign-in, sign-out) and the sign-in state they share.
#pragma once

#include <filesystem>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

void register_chatgpt_auth_commands(ipc::CommandTable& table);

// Registers the sign-in state (`chatgpt.json` in the bots root of `home`, the sealer already
// registered, the service addresses from the environment, the system's browser).
void start_chatgpt_login(ipc::AppHandle& app, const std::filesystem::path& home);

}  // namespace vesk::desktop::bots
