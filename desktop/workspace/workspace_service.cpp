#include "desktop/workspace/workspace_service.hpp"

#include <uuid/uuid.h>

#include <cstdlib>

#include "core/git/worktree_ops.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/workspace/workspace_errors.hpp"

namespace vesk::desktop::workspace {
namespace fs = std::filesystem;

std::string normalize_repo_path(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return persistence::path_text(path);
  std::string text = persistence::path_text(fs::path(resolved));
  std::free(resolved);
  return text;
}

std::set<std::string> stored_repo_paths(persistence::AppDatabase& db) {
  std::set<std::string> paths;
  for (const Repo& repo : persistence::list_repo_rows(db)) {
    paths.insert(normalize_repo_path(repo.path));
  }
  return paths;
}

LinkedContents build_repo_list(persistence::AppDatabase& db, LinkedScanCache& cache) {
  const std::set<std::string> registered = stored_repo_paths(db);
  LinkedContents all;
  for (const Folder& folder : persistence::list_folder_rows(db)) {
    if (!folder.source_path || folder.linked_root_id != folder.id) continue;
    const SharedScan scan = cache.scan(*folder.source_path, false);
    if (!scan) continue;
    const std::set<std::string> excluded = persistence::list_linked_exclusions(db, folder.id);
    LinkedContents contents = persistence::linked_folder_entries(folder, scan->folders, scan->repos,
                                                                 registered, excluded);
    std::move(contents.folders.begin(), contents.folders.end(), std::back_inserter(all.folders));
    std::move(contents.repos.begin(), contents.repos.end(), std::back_inserter(all.repos));
  }
  return all;
}

std::vector<Repo> load_repos(WorkspaceService& service) {
  std::vector<Repo> repos = persistence::list_repo_rows(*service.db);
  LinkedContents mirrored = build_repo_list(*service.db, service.scan_cache);
  std::move(mirrored.repos.begin(), mirrored.repos.end(), std::back_inserter(repos));
  return repos;
}

void list_unlisted_worktrees(WorkspaceService& service) {
  if (!service.db) return;
  std::vector<Repo> repos;
  try {
    repos = load_repos(service);
  } catch (const std::exception&) {
    return;
  }
  for (const Repo& repo : repos) {
    if (service.known_worktrees.listed(repo.id)) continue;
    try {
      std::vector<fs::path> folders;
      for (const core::git::WorktreeEntry& entry : core::git::git_worktree_list(repo.path)) {
        folders.emplace_back(entry.path);
      }
      service.known_worktrees.replace(repo.id, folders);
    } catch (const std::exception&) {
      // A project whose worktrees cannot be read stays unlisted; its paths are not known.
    }
  }
}

Repo find_repo_by_id(WorkspaceService& service, const std::string& id) {
  if (auto stored = persistence::find_repo(*service.db, id)) return *stored;
  for (Repo& repo : build_repo_list(*service.db, service.scan_cache).repos) {
    if (repo.id == id) return std::move(repo);
  }
  throw AppError::repo_not_found(id);
}

Folder lookup_folder(WorkspaceService& service, const std::string& id) {
  if (auto stored = persistence::find_folder(*service.db, id)) return *stored;
  for (const Folder& folder : build_repo_list(*service.db, service.scan_cache).folders) {
    if (folder.id == id) throw mirrored_folder();
  }
  throw AppError::folder_not_found(id);
}

void check_repo_folder(WorkspaceService& service, const std::optional<std::string>& folder_id) {
  if (!folder_id) return;
  const Folder folder = lookup_folder(service, *folder_id);
  if (!folder.parent_id) return;
  const Folder parent = lookup_folder(service, *folder.parent_id);
  if (parent.parent_id) throw AppError::folder_depth();
}

std::string new_random_id() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

}  // namespace vesk::desktop::workspace
