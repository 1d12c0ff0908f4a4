// Resolving an SSH worktree to its saved checkout, the host that holds it and the host's entry.
#include <algorithm>

#include "desktop/remote/host_registry_error.hpp"
#include "desktop/remote/host_registry_state.hpp"

namespace vesk::desktop::remote {

worktrees::RemoteWorktree RemoteState::find_checkout(std::string_view checkout_id) {
  try {
    const std::vector<RemoteWorkspace> saved = registry.load_remote_checkouts();
    const auto found = std::find_if(saved.begin(), saved.end(), [&](const RemoteWorkspace& one) {
      return one.id == checkout_id;
    });
    if (found == saved.end()) {
      throw worktrees::TargetError("That remote checkout is no longer registered");
    }
    const RemoteHost host = registry.get_remote_host(found->host_id);
    return worktrees::RemoteWorktree{
        .checkout = found->checkout, .host_id = host.id, .server = host_server_entry(*this, host)};
  } catch (const RemoteRegistryError& error) {
    throw worktrees::TargetError(error.what());
  }
}

}  // namespace vesk::desktop::remote
