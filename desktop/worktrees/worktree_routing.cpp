#include "desktop/worktrees/worktree_routing.hpp"

#include "desktop/ipc/ipc_error.hpp"
#include "desktop/remote/server_calls.hpp"

namespace vesk::desktop::worktrees {

core::json::Value call_worktree_operation(const RemoteWorktree& target, const rpc::Operation& op) {
  if (!target.server) throw ipc::AppError::background_task(std::string(kSshWorktreesUnavailable));
  try {
    return remote::call_server_value(*target.server, rpc::request::Worktree{target.checkout, op});
  } catch (const remote::ServerConnectionError& error) {
    throw remote::app_error_of(error);
  }
}

void throw_undecodable_answer(const core::json::Error& error) {
  throw remote::app_error_of(remote::ServerConnectionError::invalid_response(error.message()));
}

}  // namespace vesk::desktop::worktrees
