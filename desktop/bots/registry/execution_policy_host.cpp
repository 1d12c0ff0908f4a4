#include "desktop/bots/registry/execution_policy_host.hpp"

#include <variant>

#include "desktop/bots/registry/execution_policy.hpp"

namespace vesk::desktop::bots {

std::string resolve_worktree_host(worktrees::RemoteCheckoutRegistry* registry,
                                  std::string_view worktree) {
  try {
    const worktrees::WorktreeTarget target = worktrees::resolve_remote_worktree(
        registry, worktree, "The worktree's registered SSH host is missing.");
    if (const auto* remote = std::get_if<worktrees::RemoteWorktree>(&target)) {
      return remote->host_id;
    }
    return std::string(kLocalHost);
  } catch (const worktrees::TargetError& error) {
    throw ExecutionPolicyError(error.message());
  }
}

}  // namespace vesk::desktop::bots
