// The host's push: only the current branch to the remote branch of the same name, never tags
// or submodules, and a force push only as a lease on the one upstream commit this checkout
// itself rewrote. And the guard before a pull: no unfinished git operation, no changes.
#pragma once

#include <string>

#include "server/host_checkouts.hpp"

namespace vesk::server {

// Pushes the branch of the worktree at `root`. Throws rpc::RpcFailureError (changeRefused with
// the refusal's sentence) or the core error of a git step (kind git).
void push_checkout(const std::string& root, bool force);

// Refuses a pull on a worktree with an unfinished git operation or with any change (untracked
// files too). Throws like `push_checkout`, or what `host.check_no_git_operation` throws.
void check_pull(HostCheckouts& host, const std::string& root);

// True for exactly 40 or 64 lower-case hexadecimal digits.
bool is_commit_id(std::string_view text);

}  // namespace vesk::server
