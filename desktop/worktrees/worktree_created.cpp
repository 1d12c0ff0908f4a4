#include "desktop/worktrees/worktree_created.hpp"

#include <cstdio>
#include <optional>

#include "desktop/ipc/events.hpp"

namespace vesk::desktop::worktrees {

void emit_worktree_created(ipc::AppHandle& app, const std::string& repo_id) {
  try {
    ipc::emit(app, WorktreeCreated{repo_id});
  } catch (const std::exception&) {
    // At shutdown the registry may be gone already; the event is then of no interest.
  }
}

void announce_worktree_created(ipc::AppHandle& app, const std::string& repo_id,
                               const std::string& path) {
  std::optional<std::string> error;
  try {
    error = ipc::emit(app, WorktreeCreated{repo_id});
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error) return;
  const std::string line = "vesk: could not tell the screen that " + repo_id + " has worktree " +
                           path + ": " + *error + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace vesk::desktop::worktrees
