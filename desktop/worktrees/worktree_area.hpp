// The worktree area's place in the program: its commands (worktree files, changes, and the
// worktrees themselves) and its app-wide state objects.
#pragma once

#include <memory>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/events.hpp"
#include "desktop/persistence/app_database.hpp"

namespace vesk::desktop::worktrees {

void register_worktree_area_commands(ipc::CommandTable& table);

// Records the area's events: worktree-changed, worktree-changes-changed, worktree-created.
void declare_worktree_area_events(ipc::EventRegistry& registry);

// Registers the known-worktree registry and the worktree service over `database` (the
// workspace's connection); the settings store must be registered already.
void manage_worktree_area_states(ipc::AppHandle& app,
                                 std::shared_ptr<persistence::AppDatabase> database);

}  // namespace vesk::desktop::worktrees
