// The front end's execution settings commands of a bot: `bots_execution_settings`,
// `bots_execution_set_mode` and `bots_execution_host_grant`. Each answers only the main window,
// and each failure rejects the call with its message as plain text.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// A bot is one when `existing_bot_folder` finds it under the bots root; any other id is refused
// with "there is no bot with that id".
void register_execution_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
