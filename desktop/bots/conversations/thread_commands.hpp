// The front end's thread commands: `bots_threads`, `bots_thread_create`, `bots_thread_rename` and
// `bots_thread_delete`, each a body on the blocking pool over the bot chat.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

void register_thread_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
