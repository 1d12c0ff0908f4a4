// The front end's memory commands of a bot's details tab: `bots_memory` shows `MEMORY.md` with
// what of it loads into a turn, `bots_memory_save` replaces it whole.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// Both resolve the bot under the bots root first ("there is no bot with that id") and fail with
// the IpcError of the bot error.
void register_memory_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
