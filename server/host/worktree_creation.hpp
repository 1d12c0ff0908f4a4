// `createWorktree`: a new linked worktree on a new branch, beside (never inside) the requesting
// worktree, starting at its HEAD. Git runs in the worktree form, so the new checkout runs no hook
// or filter of the repository's configuration.
#pragma once

#include <filesystem>
#include <string_view>

#include "rpc/remote_checkout.hpp"

namespace vesk::server::host {

// `checkout` is the requesting worktree's root as `checkout_belongs` returned it. Answers the new
// worktree as `inspect` would. Throws CheckoutError.
rpc::RemoteCheckout handle_create_worktree(const std::filesystem::path& checkout,
                                           std::string_view new_path, std::string_view branch);

}  // namespace vesk::server::host
