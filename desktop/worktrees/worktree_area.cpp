#include "desktop/worktrees/worktree_area.hpp"

#include "desktop/changes/changes_commands.hpp"
#include "desktop/files/files_commands.hpp"
#include "desktop/worktrees/known_worktrees.hpp"

namespace vesk::desktop::worktrees {

void register_worktree_area_commands(ipc::CommandTable& table) {
  files::register_files_commands(table);
  changes::register_changes_commands(table);
}

void manage_worktree_area_states(ipc::AppHandle& app) {
  app.states().manage(std::make_shared<KnownWorktrees>());
}

}  // namespace vesk::desktop::worktrees
