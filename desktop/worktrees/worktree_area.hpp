// The worktree area's place in the program: its commands (worktree files, changes, and the
// worktrees themselves, watching) and its events.
#pragma once

#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::worktrees {

void register_worktree_area_commands(ipc::CommandTable& table);

// Records the area's events: worktree-changed, worktree-changes-changed, worktree-created.
void declare_worktree_area_events(ipc::EventRegistry& registry);

}  // namespace vesk::desktop::worktrees
