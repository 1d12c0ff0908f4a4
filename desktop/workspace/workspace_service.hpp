// The workspace service: the one app-wide object behind every workspace command. It holds the app
// database, the worktree folder setting, the known local worktrees, the change lock and the
// linked-scan cache, and answers the project list and the project and folder lookups.
//
// Projects and folders come from stored rows of the app database and, for linked folders, from a
// scan of their directory (the mirrored entries, never stored). SSH projects are the saved
// checkouts on remote hosts, listed and resolved through `remote_checkouts`.
//
// Lock order: `change_lock` (taken by the project and linked-folder changes) before either the
// scan cache's lock or the database lock, which are never held together. Listings and lookups
// take no change lock.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/persistence/app_database.hpp"
#include "desktop/persistence/linked_folder_entries.hpp"
#include "desktop/persistence/project_records.hpp"
#include "desktop/workspace/known_worktrees.hpp"
#include "desktop/workspace/linked_scan_cache.hpp"

namespace vesk::desktop::worktrees {
class RemoteCheckoutRegistry;
}  // namespace vesk::desktop::worktrees

namespace vesk::desktop::workspace {

using persistence::Folder;
using persistence::LinkedContents;
using persistence::Repo;

// The "worktrees.directory" setting as it is now, expanded against the home; none when unset.
using WorktreeFolderSource = std::function<std::optional<std::filesystem::path>()>;

struct WorkspaceService {
  WorkspaceService(std::shared_ptr<persistence::AppDatabase> database,
                   WorktreeFolderSource folder_source,
                   LinkedScanCache::Clock clock = &std::chrono::steady_clock::now)
      : db(std::move(database)),
        worktree_folder_source(std::move(folder_source)),
        scan_cache(std::move(clock)) {}
  WorkspaceService(const WorkspaceService&) = delete;
  WorkspaceService& operator=(const WorkspaceService&) = delete;

  std::shared_ptr<persistence::AppDatabase> db;
  WorktreeFolderSource worktree_folder_source;
  KnownWorktrees known_worktrees;
  std::mutex change_lock;
  LinkedScanCache scan_cache;
  // The saved remote checkouts, set once at start-up before any command runs; without them every
  // SSH worktree path is refused as unavailable.
  std::shared_ptr<worktrees::RemoteCheckoutRegistry> remote_checkouts;
};

// A repository path as compared with others: resolved (links followed) when it can be, then as
// text with ill-formed UTF-8 replaced.
std::string normalize_repo_path(const std::filesystem::path& path);

// The normalised paths of all stored projects.
std::set<std::string> stored_repo_paths(persistence::AppDatabase& db);

// The mirrored folders and projects of every linked folder, from the cached scans: linked folders
// oldest first, each in scan order.
LinkedContents build_repo_list(persistence::AppDatabase& db, LinkedScanCache& cache);

// The stored projects, then the mirrored ones.
std::vector<Repo> load_repos(WorkspaceService& service);

// Lists the worktrees of every project not listed since the start into `known_worktrees`, so that
// a command may name them before the screen lists them. A project that cannot be read is left out.
void list_unlisted_worktrees(WorkspaceService& service);

// The stored or mirrored project with that id; "repository not found: {id}" otherwise.
Repo find_repo_by_id(WorkspaceService& service, const std::string& id);

// The stored folder with that id; a mirrored folder's id is refused as coming from a linked
// folder, any other as "folder not found: {id}".
Folder lookup_folder(WorkspaceService& service, const std::string& id);

// Refuses a folder a project may not be placed in: a missing or mirrored one, or one whose parent
// has a parent. No folder (the top level) passes.
void check_repo_folder(WorkspaceService& service, const std::optional<std::string>& folder_id);

// A new random id (version 4 UUID, lowercase, hyphenated) for a stored project or folder.
std::string new_random_id();

}  // namespace vesk::desktop::workspace
