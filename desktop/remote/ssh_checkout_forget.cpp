// Forgetting a saved checkout, refused while terminals still use it.
#include <algorithm>

#include "desktop/remote/host_registry_error.hpp"
#include "desktop/remote/host_registry_state.hpp"

namespace vesk::desktop::remote {
namespace {

constexpr std::string_view kTerminalsOpen =
    "Close the SSH terminals before forgetting this checkout.";

}  // namespace

void RemoteState::check_no_ssh_terminals(std::string_view checkout_id) {
  {
    std::lock_guard holds(terminal_holds_mutex);
    if (terminal_holds.contains(std::string(checkout_id))) {
      throw worktrees::TargetError(std::string(kTerminalsOpen));
    }
  }
  const std::string path = std::string(worktrees::kSshWorktreeScheme) + std::string(checkout_id);
  if (!worktrees::parse_ssh_worktree_id(path)) return;
  if (terminals_use_worktree && terminals_use_worktree(path)) {
    throw worktrees::TargetError(std::string(kTerminalsOpen));
  }
}

bool RemoteState::forget_remote_checkout(std::string_view checkout_id) {
  std::lock_guard held(registry_lock);
  try {
    std::vector<RemoteWorkspace> rows = registry.load_remote_checkouts();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const RemoteWorkspace& row) {
      return row.id == checkout_id;
    });
    if (found == rows.end()) return false;
    check_no_ssh_terminals(checkout_id);
    rows.erase(found);
    registry.replace_remote_checkouts(rows);
    return true;
  } catch (const RemoteRegistryError& error) {
    throw worktrees::TargetError(error.what());
  }
}

}  // namespace vesk::desktop::remote
