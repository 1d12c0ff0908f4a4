// The front end's bot home commands: `bots_home_list`, `bots_home_read` and `bots_home_save`. Each
// runs on the blocking pool with the bots root and rejects a failure with the bot-home failure
// object, e.g. {"kind":"conflict"}; a link met on the way, or any other fault, is {"kind":"other"}.
// (Saving a chat reply as a report joins them once the conversation store exists.)
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

void register_home_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
