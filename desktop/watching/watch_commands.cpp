#include "desktop/watching/watch_commands.hpp"

#include "desktop/watching/watch_state.hpp"
#include "desktop/workspace/workspace_service.hpp"

namespace vesk::desktop::watching {

using ipc::State;

void register_watch_commands(ipc::CommandTable& table) {
  table.add("watch_worktree", {"app", "workspace", "watch", "worktree_path"},
            " Watches the worktree the screen shows (null: none) and answers its change list;"
            " null when nothing new was started.",
            [](ipc::AppHandle& app, State<workspace::WorkspaceService> workspace,
               State<persistence::WorktreeWatchState> watch,
               const std::optional<std::string>& worktree_path) {
              return watch_worktree(app, *workspace, *watch, worktree_path);
            });
  table.add("refresh_changes", {"app", "watch", "worktree_path"},
            " Reads the watched worktree's changes again now; other paths do nothing.",
            [](ipc::AppHandle& app, State<persistence::WorktreeWatchState> watch,
               const std::string& worktree_path) { refresh_changes(app, *watch, worktree_path); });
}

}  // namespace vesk::desktop::watching
