// The front end's commands on a project's worktrees: list, create and remove.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::worktrees {

void register_worktree_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::worktrees
