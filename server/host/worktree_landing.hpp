// `land`: merges the branch of another worktree of the same repository (the worker's) into the
// requesting worktree, every git call in the land form: no hooks, no filters, no fsmonitor, no
// protocol, no autostash. A repository with a custom merge driver is refused, since a driver is a
// program of the configuration's choosing.
#pragma once

#include <filesystem>
#include <string>

#include "rpc/remote_checkout.hpp"

namespace vesk::server::host {

// `checkout` is the request's own checkout and `checkout_path` its root as `checkout_belongs`
// returned it. Answers "merged <branch>". Throws rpc::RpcFailureError: kind `changeRefused` for
// every refusal and landing failure, kind `git` when the merge-driver query fails otherwise.
std::string land_worktree(const rpc::RemoteCheckout& from, const rpc::RemoteCheckout& checkout,
                          const std::filesystem::path& checkout_path);

}  // namespace vesk::server::host
