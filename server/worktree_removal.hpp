// The host's removal of the requesting linked worktree and the clean-up of its branch.
#pragma once

#include <optional>
#include <string>

#include "core/git/worktree_records.hpp"

namespace vesk::server {

// Removes the worktree at `root` from its repository, then deletes its branch when git agrees it
// is merged, or when `merged_head` names the merged pull request's head and the branch still
// points there. Throws rpc::RpcFailureError for refusals, or the core error of a git step
// (`the worktree has uncommitted changes` keeps its own kind). A `merged_head` is checked
// against the branch's pull request before anything is removed.
core::git::RemoveWorktreeResult remove_checkout_worktree(
    const std::string& root, bool force, const std::optional<std::string>& merged_head);

}  // namespace vesk::server
