#include "desktop/worktrees/worktree_area.hpp"

#include "desktop/changes/changes_commands.hpp"
#include "desktop/files/files_commands.hpp"
#include "desktop/watching/watch_commands.hpp"
#include "desktop/watching/worktree_events.hpp"
#include "desktop/worktrees/worktree_commands.hpp"
#include "desktop/worktrees/worktree_created.hpp"

namespace vesk::desktop::worktrees {

void register_worktree_area_commands(ipc::CommandTable& table) {
  files::register_files_commands(table);
  changes::register_changes_commands(table);
  register_worktree_commands(table);
  watching::register_watch_commands(table);
}

void declare_worktree_area_events(ipc::EventRegistry& registry) {
  registry.record<watching::WorktreeChanged>();
  registry.record<core::watch::WorktreeChangesChanged>();
  registry.record<WorktreeCreated>();
}

}  // namespace vesk::desktop::worktrees
