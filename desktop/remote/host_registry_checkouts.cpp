#include "desktop/remote/host_registry_checkouts.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/json/uuid.hpp"

namespace vesk::desktop::remote {

RemoteWorkspace open_remote_checkout(RemoteState& state, const RemoteHost& host,
                                     const rpc::RemoteCheckout& checkout,
                                     const CheckoutRequest& request) {
  std::lock_guard held(state.registry_lock);
  if (state.registry.get_remote_host(host.id).alias != host.alias) {
    throw CheckoutSaveError("The remote host changed while opening this checkout");
  }
  std::vector<RemoteWorkspace> saved = state.registry.load_remote_checkouts();
  auto same = std::find_if(saved.begin(), saved.end(), [&](const RemoteWorkspace& w) {
    return w.host_id == host.id && w.checkout.path == checkout.path;
  });
  RemoteWorkspace* entry = nullptr;
  if (same != saved.end()) {
    if (same->checkout.git_common_dir != checkout.git_common_dir ||
        same->checkout.git_identity != checkout.git_identity) {
      throw CheckoutSaveError(
          "This path now points to a different repository. Remove the old checkout first");
    }
    entry = &*same;
  } else {
    if (saved.size() >= kMaxRemoteCheckouts) {
      throw CheckoutSaveError(std::string(kTooManyCheckouts));
    }
    saved.push_back(RemoteWorkspace{.id = core::json::Uuid::v4().to_string(), .host_id = host.id});
    entry = &saved.back();
  }
  entry->checkout = checkout;
  entry->linked_repo_id = request.linked_repo_id;
  entry->scope_id = request.scope_id;
  if (request.display_name) entry->display_name = request.display_name;
  const RemoteWorkspace result = *entry;
  state.registry.replace_remote_checkouts(saved);
  return result;
}

}  // namespace vesk::desktop::remote
