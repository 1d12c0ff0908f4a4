// Running one worktree operation (rpc/operation.hpp) on a resolved target: a local worktree runs
// the operation's own body in this process and lets its core error through; a remote checkout
// would be sent the operation in a `worktree` request and its answer read as the operation's
// result. The remote half is the one place that speaks to vesk-server: a failure the server
// answered keeps its kind, every other failure (no link, time-out, an answer that does not read as
// the result) is kind internal.
//
//   FileText text = run_worktree_operation(known, path, rpc::operation::Read{"src/main.cpp"});
#pragma once

#include <string_view>
#include <variant>

#include "core/json/json.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_target.hpp"
#include "rpc/operation.hpp"

namespace vesk::desktop::worktrees {

// Sends `op` for the checkout and answers the server's value. Throws AppError.
core::json::Value call_worktree_operation(const RemoteWorktree& target, const rpc::Operation& op);
// Throws the app error of an answer that does not read as the operation's result.
[[noreturn]] void throw_undecodable_answer(const core::json::Error& error);

template <rpc::RunsLocally Op>
typename Op::Result run_on_target(const WorktreeTarget& target, const Op& op) {
  if (const auto* local = std::get_if<LocalWorktree>(&target)) return op.run(local->path);
  const core::json::Value answer =
      call_worktree_operation(std::get<RemoteWorktree>(target), rpc::Operation(op));
  try {
    return rpc::read_result<Op>(answer);
  } catch (const core::json::Error& error) {
    throw_undecodable_answer(error);
  }
}

// The body of a worktree command: resolves the path among the service's worktrees and remote
// checkouts (the app errors of `resolve_worktree_target`), then runs the operation there.
template <rpc::RunsLocally Op>
typename Op::Result run_worktree_operation(workspace::WorkspaceService& service,
                                           std::string_view path, const Op& op) {
  return run_on_target(resolve_worktree_target(service, path), op);
}

}  // namespace vesk::desktop::worktrees
