// Clone and bootstrap: checkouts the desktop asks the host to prepare without a terminal, all
// inside the SSH account's managed area:
//
//   ~/.vesk-remote-workspaces/            private
//     <project>/                          private, one per origin; flock'ed while preparing
//       repo.git                          bare repository shared by the origin's worktrees
//       worktrees/project                 what `clone` prepares (the origin's default branch)
//       worktrees/work-<label of branch>  what `bootstrap` prepares (a new branch at a base)
//       <worktree folder>.json            the record of the request that prepared it
//
// Network access happens only in the network form of git; nothing runs hooks or filters. A
// repeated request with the same arguments answers with the prepared worktree, without network.
#pragma once

#include <optional>
#include <string>

#include "rpc/remote_checkout.hpp"

namespace vesk::server::host {

struct PrepareRequest {
  std::string origin;
  std::optional<std::string> published_base;  // bootstrap
  std::optional<std::string> expected_base;   // bootstrap, optional
  std::optional<std::string> branch;          // bootstrap
};

// The managed area's name in the home folder.
inline constexpr const char* kManagedAreaName = ".vesk-remote-workspaces";

// Prepares (or finds) the worktree and answers it as `inspect` would. Throws CheckoutError.
rpc::RemoteCheckout prepare_checkout(const PrepareRequest& request);

}  // namespace vesk::server::host
