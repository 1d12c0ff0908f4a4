// The registered-checkout check that precedes every worktree operation: the worktree the desktop
// names must still be the same worktree of the same repository on the host (canonical path,
// common git directory, and that directory's device and inode).
#pragma once

#include <filesystem>

#include "rpc/remote_checkout.hpp"

namespace vesk::server::host {

// Returns `checkout.path` unchanged, or throws CheckoutError ("This worktree no longer belongs to
// the registered remote checkout.", the path rule's refusal, the I/O case, or what
// `resolve_checkout_root` refuses with).
std::filesystem::path checkout_belongs(const rpc::RemoteCheckout& checkout);

// The host's checkouts as the operation dispatch asks about them. Keeps no state: membership is
// proven afresh on every call from the host itself, so a checkout moved, re-created or swapped
// for a link since the desktop registered it is refused.
class HostCheckouts {
 public:
  // The worktree root of a request's checkout; throws CheckoutError when it no longer belongs.
  std::filesystem::path belongs(const rpc::RemoteCheckout& checkout) const {
    return checkout_belongs(checkout);
  }
};

}  // namespace vesk::server::host
