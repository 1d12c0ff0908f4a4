// The host a worktree lives on, as the execution policy names hosts: "local" for this machine,
// else the id of the registered SSH host that holds the checkout.
#pragma once

#include <string>
#include <string_view>

#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kLocalHost = "local";

// Throws ExecutionPolicyError with the resolution's failure, or "The worktree's registered SSH
// host is missing." when no registry holds the checkout.
std::string resolve_worktree_host(worktrees::RemoteCheckoutRegistry* registry,
                                  std::string_view worktree);

}  // namespace vesk::desktop::bots
