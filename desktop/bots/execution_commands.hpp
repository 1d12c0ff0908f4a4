// The front end's execution settings commands of a bot: `bots_execution_settings`,
// `bots_execution_set_mode` and `bots_execution_host_grant`. Each answers only the main window,
// and each failure rejects the call with its message as plain text.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// Throws with "there is no bot with that id" unless the bot exists under the bots root.
using BotExistenceCheck =
    std::function<void(const std::filesystem::path& bots_root, std::string_view bot)>;

void register_execution_commands(ipc::CommandTable& table, BotExistenceCheck check_bot);

}  // namespace vesk::desktop::bots
