// The front end's watch commands: `watch_worktree` and `refresh_changes`.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::watching {

void register_watch_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::watching
