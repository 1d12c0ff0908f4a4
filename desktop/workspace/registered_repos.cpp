#include "desktop/workspace/registered_repos.hpp"

#include <algorithm>
#include <stdexcept>

namespace vesk::desktop::workspace {
namespace fs = std::filesystem;
namespace git = core::git;

std::vector<git::WorktreeEntry> list_project_worktree_entries(WorkspaceService& service,
                                                              const std::string& repo_id) {
  const Repo repo = find_repo_by_id(service, repo_id);
  std::vector<git::WorktreeEntry> entries = git::git_worktree_list(repo.path);
  std::vector<fs::path> folders;
  for (const git::WorktreeEntry& entry : entries) folders.emplace_back(entry.path);
  service.known_worktrees.replace(repo.id, folders);
  return entries;
}

WorkspaceService& AppRegisteredRepos::service() {
  auto found = app_.states().get<WorkspaceService>();
  // The service is made at start-up before this view; its absence is a fault of the program.
  if (!found) throw std::logic_error("the workspace service is not registered");
  return *found;
}

std::vector<ProjectEntry> AppRegisteredRepos::list_projects() {
  WorkspaceService& workspace = service();
  std::vector<ProjectEntry> projects;
  try {
    for (const Repo& repo : load_repos(workspace)) projects.push_back({repo.id, repo.name});
  } catch (const std::exception&) {
    // An unreadable project list leaves the local projects out.
  }
  return projects;
}

std::vector<WorktreePathEntry> AppRegisteredRepos::local_worktree_paths(
    const std::string& repo_id) {
  WorkspaceService& workspace = service();
  std::vector<WorktreePathEntry> paths;
  try {
    for (const git::WorktreeEntry& entry : list_project_worktree_entries(workspace, repo_id)) {
      paths.push_back({entry.path, true});
    }
  } catch (const std::exception&) {
    paths.clear();
  }
  return paths;
}

ListOrFailure<WorktreePathEntry> AppRegisteredRepos::project_worktree_paths(
    const std::string& project_id) {
  WorkspaceService& workspace = service();
  std::vector<Repo> repos;
  try {
    repos = load_repos(workspace);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  const bool local = std::any_of(repos.begin(), repos.end(),
                                 [&](const Repo& repo) { return repo.id == project_id; });
  // SSH projects come with remote hosts: none is listed yet, so their ids name nothing here.
  if (!local) return std::vector<WorktreePathEntry>{};
  std::vector<WorktreePathEntry> paths;
  try {
    bool main = true;
    for (const git::WorktreeEntry& entry : list_project_worktree_entries(workspace, project_id)) {
      paths.push_back({entry.path, main});
      main = false;
    }
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return paths;
}

}  // namespace vesk::desktop::workspace
