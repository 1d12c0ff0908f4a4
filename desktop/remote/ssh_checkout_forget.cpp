// Moving and forgetting saved checkouts: one checkout, or every checkout of an SSH project;
// refused while terminals still use them.
#include <algorithm>
#include <set>

#include "desktop/remote/host_registry_error.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/project_ids.hpp"

namespace vesk::desktop::remote {
namespace {

constexpr std::string_view kTerminalsOpen =
    "Close the SSH terminals before forgetting this checkout.";
constexpr std::string_view kNoSuchProject = "That SSH project is no longer registered";

// Whether the checkout is one of the SSH project's own (not shown under a local repository).
bool belongs_to(const RemoteWorkspace& row, std::string_view project_id,
                const std::set<std::string>& local_ids) {
  if (row.linked_repo_id && local_ids.contains(*row.linked_repo_id)) return false;
  return ssh_project_id(row.host_id, row.checkout.git_identity) == project_id;
}

std::set<std::string> ids_of(const std::vector<persistence::Repo>& local) {
  std::set<std::string> ids;
  for (const persistence::Repo& repo : local) ids.insert(repo.id);
  return ids;
}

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

void RemoteState::move_ssh_project(std::string_view project_id,
                                   const std::optional<std::string>& folder,
                                   const std::vector<persistence::Repo>& local) {
  std::lock_guard held(registry_lock);
  try {
    std::vector<RemoteWorkspace> rows = registry.load_remote_checkouts();
    const std::set<std::string> local_ids = ids_of(local);
    bool moved = false;
    for (RemoteWorkspace& row : rows) {
      if (!belongs_to(row, project_id, local_ids)) continue;
      row.scope_id = folder;
      row.linked_repo_id.reset();
      moved = true;
    }
    if (!moved) throw worktrees::TargetError(std::string(kNoSuchProject));
    registry.replace_remote_checkouts(rows);
  } catch (const RemoteRegistryError& error) {
    throw worktrees::TargetError(error.what());
  }
}

void RemoteState::forget_ssh_project(std::string_view project_id,
                                     const std::vector<persistence::Repo>& local) {
  std::lock_guard held(registry_lock);
  try {
    const std::vector<RemoteWorkspace> rows = registry.load_remote_checkouts();
    const std::set<std::string> local_ids = ids_of(local);
    std::vector<RemoteWorkspace> kept;
    std::vector<std::string> forgotten;
    for (const RemoteWorkspace& row : rows) {
      if (belongs_to(row, project_id, local_ids)) {
        forgotten.push_back(row.id);
      } else {
        kept.push_back(row);
      }
    }
    if (forgotten.empty()) throw worktrees::TargetError(std::string(kNoSuchProject));
    // Every checkout is checked before anything is forgotten.
    for (const std::string& id : forgotten) check_no_ssh_terminals(id);
    registry.replace_remote_checkouts(kept);
  } catch (const RemoteRegistryError& error) {
    throw worktrees::TargetError(error.what());
  }
}

}  // namespace vesk::desktop::remote
