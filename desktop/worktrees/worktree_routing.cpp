#include "desktop/worktrees/worktree_routing.hpp"

#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::worktrees {

core::json::Value call_worktree_operation(const RemoteWorktree&, const rpc::Operation&) {
  throw ipc::AppError::background_task(std::string(kSshWorktreesUnavailable));
}

}  // namespace vesk::desktop::worktrees
