// The saved checkouts as sidebar projects.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "desktop/remote/host_registry_checkouts.hpp"
#include "desktop/remote/host_registry_error.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/project_ids.hpp"

namespace vesk::desktop::remote {
namespace {

// The checkout's chosen name, else the last segment of its path on the host.
std::string checkout_name(const RemoteWorkspace& row) {
  if (row.display_name) return *row.display_name;
  const std::string& path = row.checkout.path;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The worktree entry of a saved checkout on `host`.
worktrees::WorktreeInfo ssh_worktree_entry(const RemoteWorkspace& row, const RemoteHost& host,
                                           bool is_main) {
  return worktrees::WorktreeInfo{
      .path = std::string(worktrees::kSshWorktreeScheme) + row.id,
      .name = checkout_name(row),
      .branch = row.checkout.branch,
      .head = row.checkout.head,
      .is_main = is_main,
      .destination = worktrees::WorktreeDestination{
          .host_id = host.id, .label = host.label, .path = row.checkout.path}};
}

}  // namespace

worktrees::WorktreeInfo RemoteState::register_child_checkout(std::string_view parent_id,
                                                             const rpc::RemoteCheckout& made) {
  try {
    const std::vector<RemoteWorkspace> rows = registry.load_remote_checkouts();
    const auto parent = std::find_if(
        rows.begin(), rows.end(), [&](const RemoteWorkspace& row) { return row.id == parent_id; });
    if (parent == rows.end()) {
      throw worktrees::TargetError("That remote checkout is no longer registered");
    }
    const RemoteHost host = registry.get_remote_host(parent->host_id);
    const RemoteWorkspace saved = open_remote_checkout(
        *this, host, made,
        CheckoutRequest{.linked_repo_id = parent->linked_repo_id, .scope_id = parent->scope_id});
    return ssh_worktree_entry(saved, host, false);
  } catch (const RemoteRegistryError& error) {
    throw worktrees::TargetError(error.what());
  } catch (const CheckoutSaveError& error) {
    throw worktrees::TargetError(error.what());
  }
}

bool RemoteState::host_exists(std::string_view host_id) {
  try {
    const std::vector<RemoteHost> hosts = registry.list_remote_hosts();
    return std::any_of(hosts.begin(), hosts.end(),
                       [&](const RemoteHost& host) { return host.id == host_id; });
  } catch (const RemoteRegistryError& error) {
    throw worktrees::TargetError(error.what());
  }
}

worktrees::SshProjects RemoteState::list_ssh_projects(const std::vector<persistence::Repo>& local) {
  std::map<std::string, RemoteHost> hosts;
  std::vector<RemoteWorkspace> rows;
  try {
    // The hosts and the rows are read as one state, never in the middle of a change.
    std::lock_guard held(registry_lock);
    for (RemoteHost& host : registry.list_remote_hosts()) hosts.emplace(host.id, std::move(host));
    rows = registry.load_remote_checkouts();
  } catch (const RemoteRegistryError& error) {
    throw worktrees::TargetError(error.what());
  }
  std::set<std::string> local_ids;
  for (const persistence::Repo& repo : local) local_ids.insert(repo.id);

  worktrees::SshProjects listed;
  for (const RemoteWorkspace& row : rows) {
    const auto host = hosts.find(row.host_id);
    if (host == hosts.end()) continue;  // stays saved, shown again if the host comes back
    const std::string ssh_id = ssh_project_id(row.host_id, row.checkout.git_identity);
    const bool linked = row.linked_repo_id && local_ids.contains(*row.linked_repo_id);
    const std::string project = linked ? *row.linked_repo_id : ssh_id;
    std::vector<worktrees::WorktreeInfo>& entries = listed.worktrees[project];
    const bool main = !linked && entries.empty();
    entries.push_back(ssh_worktree_entry(row, host->second, main));
    if (main) {
      listed.projects.push_back(persistence::Repo{.id = ssh_id,
                                                  .name = entries.back().name,
                                                  .path = entries.back().path,
                                                  .folder_id = row.scope_id});
    }
  }
  return listed;
}

}  // namespace vesk::desktop::remote
