#include "desktop/worktrees/worktree_commands.hpp"

#include "desktop/workspace/workspace_errors.hpp"
#include "desktop/worktrees/worktree_list.hpp"
#include "desktop/worktrees/worktree_removal.hpp"

namespace vesk::desktop::worktrees {

using ipc::State;

void register_worktree_commands(ipc::CommandTable& table) {
  table.add(
      "list_worktrees", {"service", "repo_id"}, " The project's worktrees, the main one first.",
      [](State<workspace::WorkspaceService> service, const std::string& repo_id) {
        return workspace::with_workspace_errors([&] { return list_worktrees(*service, repo_id); });
      });
  table.add("create_worktree", {"service", "repo_id", "name", "base_ref"},
            " A new worktree on a new branch named `name`, from `baseRef` or the default base.",
            [](State<workspace::WorkspaceService> service, const std::string& repo_id,
               const std::string& name, const std::optional<std::string>& base_ref) {
              return workspace::with_workspace_errors(
                  [&] { return create_worktree(*service, repo_id, name, base_ref); });
            });
  table.add("remove_worktree", {"service", "repo_id", "worktree_path", "force"},
            " Removes a worktree; its branch goes too when it is merged.",
            [](State<workspace::WorkspaceService> service, const std::string& repo_id,
               const std::string& worktree_path, bool force) {
              return workspace::with_workspace_errors(
                  [&] { return remove_worktree(*service, repo_id, worktree_path, force); });
            });
}

}  // namespace vesk::desktop::worktrees
