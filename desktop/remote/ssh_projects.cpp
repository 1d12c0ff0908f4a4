// The SSH projects of the saved checkouts: listing them with their worktree entries, moving a
// project into a folder, and forgetting a project's checkouts while no terminal uses them.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "desktop/remote/host_registry_error.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/project_ids.hpp"

namespace vesk::desktop::remote {
namespace {

using persistence::Repo;
using workspace::SshProjectError;
using worktrees::WorktreeInfo;

constexpr std::string_view kSshTerminalsOpen =
    "Close the SSH terminals before forgetting this checkout.";

std::set<std::string> local_ids(const std::vector<Repo>& local) {
  std::set<std::string> ids;
  for (const Repo& repo : local) ids.insert(repo.id);
  return ids;
}

bool linked_to_local(const RemoteWorkspace& row, const std::set<std::string>& local) {
  return row.linked_repo_id && local.contains(*row.linked_repo_id);
}

// The project a checkout is shown under: the local project it is linked to, when that is listed,
// else its SSH project.
std::string project_of(const RemoteWorkspace& row, const std::set<std::string>& local) {
  if (linked_to_local(row, local)) return *row.linked_repo_id;
  return ssh_project_id(row.host_id, row.checkout.git_identity);
}

// The display name, else the text after the remote path's last "/".
std::string checkout_name(const RemoteWorkspace& row) {
  if (row.display_name) return *row.display_name;
  const std::string& path = row.checkout.path;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string worktree_id(const RemoteWorkspace& row) {
  return std::string(worktrees::kSshWorktreeScheme) + row.id;
}

WorktreeInfo entry_of(const RemoteWorkspace& row, const RemoteHost& host, bool is_main) {
  return WorktreeInfo{.path = worktree_id(row),
                      .name = checkout_name(row),
                      .branch = row.checkout.branch,
                      .head = row.checkout.head,
                      .is_main = is_main,
                      .destination = worktrees::WorktreeDestination{
                          .host_id = host.id, .label = host.label, .path = row.checkout.path}};
}

// Runs a registry step, its failure as the sentence the user sees.
template <class Body>
auto registry_step(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const RemoteRegistryError& e) {
    throw SshProjectError(e.what());
  }
}

}  // namespace

workspace::SshProjectListing RemoteState::list_ssh_projects(const std::vector<Repo>& local) {
  std::lock_guard held(registry_lock);
  const std::set<std::string> ids = local_ids(local);
  std::map<std::string, RemoteHost> hosts;
  for (RemoteHost& host : registry_step([&] { return registry.list_remote_hosts(); })) {
    hosts.emplace(host.id, std::move(host));
  }
  workspace::SshProjectListing listing;
  for (const RemoteWorkspace& row :
       registry_step([&] { return registry.load_remote_checkouts(); })) {
    auto host = hosts.find(row.host_id);
    if (host == hosts.end()) continue;  // stays saved; its host is gone
    const std::string project = project_of(row, ids);
    std::vector<WorktreeInfo>& entries = listing.worktrees[project];
    const bool is_main = project.starts_with(kSshProjectIdPrefix) && entries.empty();
    if (is_main) {
      listing.projects.push_back(Repo{.id = project,
                                      .name = checkout_name(row),
                                      .path = worktree_id(row),
                                      .folder_id = row.scope_id});
    }
    entries.push_back(entry_of(row, host->second, is_main));
  }
  return listing;
}

void RemoteState::move_ssh_project(const std::string& id,
                                   const std::optional<std::string>& folder_id,
                                   const std::vector<Repo>& local) {
  std::lock_guard held(registry_lock);
  const std::set<std::string> ids = local_ids(local);
  std::vector<RemoteWorkspace> rows =
      registry_step([&] { return registry.load_remote_checkouts(); });
  bool matched = false;
  for (RemoteWorkspace& row : rows) {
    if (linked_to_local(row, ids) || ssh_project_id(row.host_id, row.checkout.git_identity) != id) {
      continue;
    }
    row.scope_id = folder_id;
    row.linked_repo_id.reset();
    matched = true;
  }
  if (!matched) throw SshProjectError("That SSH project is no longer registered");
  registry_step([&] { registry.replace_remote_checkouts(rows); });
}

void RemoteState::forget_ssh_project(const std::string& id, const std::vector<Repo>& local) {
  std::lock_guard held(registry_lock);
  const std::set<std::string> ids = local_ids(local);
  std::vector<RemoteWorkspace> rows =
      registry_step([&] { return registry.load_remote_checkouts(); });
  std::vector<RemoteWorkspace> kept;
  std::vector<std::string> forgotten;
  for (RemoteWorkspace& row : rows) {
    if (!linked_to_local(row, ids) &&
        ssh_project_id(row.host_id, row.checkout.git_identity) == id) {
      forgotten.push_back(row.id);
    } else {
      kept.push_back(std::move(row));
    }
  }
  if (forgotten.empty()) throw SshProjectError("That SSH project is no longer registered");
  for (const std::string& checkout : forgotten) ensure_no_ssh_terminals(checkout);
  registry_step([&] { registry.replace_remote_checkouts(kept); });
}

void RemoteState::ensure_no_ssh_terminals(const std::string& checkout_id) {
  if (!worktree_terminals_in_use) return;
  bool in_use = true;
  try {
    in_use = worktree_terminals_in_use(std::string(worktrees::kSshWorktreeScheme) + checkout_id);
  } catch (const std::exception&) {
    // A use that cannot be read holds the checkout.
  }
  if (in_use) throw SshProjectError(std::string(kSshTerminalsOpen));
}

}  // namespace vesk::desktop::remote
