#include "desktop/worktrees/worktree_created.hpp"

#include "desktop/ipc/events.hpp"

namespace vesk::desktop::worktrees {

void emit_worktree_created(ipc::AppHandle& app, const std::string& repo_id) {
  try {
    ipc::emit(app, WorktreeCreated{repo_id});
  } catch (const std::exception&) {
    // At shutdown the registry may be gone already; the event is then of no interest.
  }
}

}  // namespace vesk::desktop::worktrees
