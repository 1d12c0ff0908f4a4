// The `bots_triggers` command: lists, saves, enables and removes a bot's trigger rules, for the
// main window only, and answers the bot's whole trigger view.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

void register_trigger_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
