#include "desktop/worktrees/registered_repos.hpp"

#include <algorithm>
#include <stdexcept>

#include "desktop/worktrees/worktree_list.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::worktrees {

std::optional<WorktreeInfo> find_target_checkout(const std::vector<WorktreeInfo>& checkouts,
                                                 const std::optional<std::string>& worktree,
                                                 std::optional<std::string_view> host) {
  const WorktreeInfo* found = nullptr;
  for (const WorktreeInfo& checkout : checkouts) {
    const std::string_view on =
        checkout.destination ? std::string_view(checkout.destination->host_id) : "local";
    if (checkout.prunable || (host && on != *host)) continue;
    if (worktree ? checkout.path != *worktree : !checkout.is_main) continue;
    if (found) return std::nullopt;
    found = &checkout;
  }
  if (!found) return std::nullopt;
  return *found;
}

workspace::WorkspaceService& AppRegisteredRepos::service() {
  auto found = app_.states().get<workspace::WorkspaceService>();
  // The service is made at start-up before this view; its absence is a fault of the program.
  if (!found) throw std::logic_error("the workspace service is not registered");
  return *found;
}

std::vector<ProjectEntry> AppRegisteredRepos::list_projects() {
  workspace::WorkspaceService& workspace = service();
  std::vector<persistence::Repo> repos;
  try {
    repos = workspace::load_repos(workspace);
  } catch (const std::exception&) {
    // An unreadable project list leaves the local projects out.
  }
  if (workspace.remote_checkouts) {
    try {
      SshProjects ssh = workspace.remote_checkouts->list_ssh_projects(repos);
      repos.insert(repos.end(), ssh.projects.begin(), ssh.projects.end());
    } catch (const TargetError&) {
      // An unreadable remote registry leaves the SSH projects out.
    }
  }
  std::vector<ProjectEntry> projects;
  for (const auto& repo : repos) projects.push_back({repo.id, repo.name});
  return projects;
}

std::vector<WorktreePathEntry> AppRegisteredRepos::local_worktree_paths(
    const std::string& repo_id) {
  workspace::WorkspaceService& workspace = service();
  std::vector<WorktreePathEntry> paths;
  try {
    for (const WorktreeInfo& info : list_project_worktrees(workspace, repo_id)) {
      paths.push_back({info.path, true});
    }
  } catch (const std::exception&) {
    paths.clear();
  }
  return paths;
}

ListOrFailure<WorktreeInfo> AppRegisteredRepos::project_worktrees(const std::string& project_id) {
  workspace::WorkspaceService& workspace = service();
  std::vector<persistence::Repo> repos;
  try {
    repos = workspace::load_repos(workspace);
  } catch (const std::exception& e) {
    return core::error_message(e);
  }
  SshProjects ssh;
  if (workspace.remote_checkouts) {
    try {
      ssh = workspace.remote_checkouts->list_ssh_projects(repos);
    } catch (const TargetError& e) {
      return core::error_message(e);
    }
  }
  const bool local = std::any_of(repos.begin(), repos.end(),
                                 [&](const auto& repo) { return repo.id == project_id; });
  if (!local) {
    const auto found = ssh.worktrees.find(project_id);
    return found == ssh.worktrees.end() ? std::vector<WorktreeInfo>{} : found->second;
  }
  try {
    return list_project_worktrees(workspace, project_id);
  } catch (const std::exception& e) {
    return core::error_message(e);
  }
}

ListOrFailure<WorktreePathEntry> AppRegisteredRepos::project_worktree_paths(
    const std::string& project_id) {
  ListOrFailure<WorktreeInfo> worktrees = project_worktrees(project_id);
  if (auto* failure = std::get_if<std::string>(&worktrees)) return std::move(*failure);
  std::vector<WorktreePathEntry> paths;
  for (const WorktreeInfo& info : std::get<std::vector<WorktreeInfo>>(worktrees)) {
    paths.push_back({info.path, info.is_main});
  }
  return paths;
}

}  // namespace vesk::desktop::worktrees
