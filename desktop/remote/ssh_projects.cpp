// The saved checkouts as sidebar projects.
#include <map>
#include <set>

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

}  // namespace

worktrees::SshProjects RemoteState::list_ssh_projects(const std::vector<persistence::Repo>& local) {
  std::map<std::string, RemoteHost> hosts;
  std::vector<RemoteWorkspace> rows;
  try {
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
    const std::string path = std::string(worktrees::kSshWorktreeScheme) + row.id;
    const std::string name = checkout_name(row);
    const bool main = !linked && entries.empty();
    if (main) {
      listed.projects.push_back(
          persistence::Repo{.id = ssh_id, .name = name, .path = path, .folder_id = row.scope_id});
    }
    entries.push_back(worktrees::WorktreeInfo{
        .path = path,
        .name = name,
        .branch = row.checkout.branch,
        .head = row.checkout.head,
        .is_main = main,
        .destination = worktrees::WorktreeDestination{
            .host_id = host->second.id, .label = host->second.label, .path = row.checkout.path}});
  }
  return listed;
}

}  // namespace vesk::desktop::remote
