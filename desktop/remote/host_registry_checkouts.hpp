// Saving a checkout that the host's server answered for (a clone, an import, a new worktree)
// into the registry's list, under the registry lock.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "desktop/remote/host_registry_records.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "rpc/remote_checkout.hpp"

namespace vesk::desktop::remote {

class CheckoutSaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the caller knows of the checkout beyond what the host reported.
struct CheckoutRequest {
  std::optional<std::string> linked_repo_id;
  std::optional<std::string> scope_id;
  std::optional<std::string> display_name;  // none: a saved one is kept
};

// Saves `checkout` of `host` (the record the caller read before asking the host). The host must
// still be saved with the same alias. A checkout already saved at the same path on the host is
// updated in place and keeps its id, unless the path now holds another repository; otherwise a
// new entry is added while fewer than 128 are saved. Throws CheckoutSaveError, or
// RemoteRegistryError for the registry's own failures.
RemoteWorkspace open_remote_checkout(RemoteState& state, const RemoteHost& host,
                                     const rpc::RemoteCheckout& checkout,
                                     const CheckoutRequest& request);

}  // namespace vesk::desktop::remote
