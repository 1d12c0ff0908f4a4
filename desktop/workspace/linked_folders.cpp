#include "desktop/workspace/linked_folders.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "core/files/text.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/workspace/workspace_errors.hpp"

namespace vesk::desktop::workspace {
namespace fs = std::filesystem;
namespace {

// Whether `inner` is `outer` or lies inside it, compared component by component.
bool within(const fs::path& inner, const fs::path& outer) {
  auto a = inner.begin();
  for (auto b = outer.begin(); b != outer.end(); ++b) {
    if (b->empty()) continue;
    while (a != inner.end() && a->empty()) ++a;
    if (a == inner.end() || *a != *b) return false;
    ++a;
  }
  return true;
}

bool same_entries(const std::vector<ScanEntry>& a, const std::vector<ScanEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].path.compare(b[i].path) != 0 || a[i].parent.compare(b[i].parent) != 0) return false;
  }
  return true;
}

bool scans_differ(const SharedScan& before, const SharedScan& after) {
  if (!before || !after) return static_cast<bool>(before) != static_cast<bool>(after);
  return before->truncated != after->truncated || before->unreadable != after->unreadable ||
         !same_entries(before->folders, after->folders) ||
         !same_entries(before->repos, after->repos);
}

// The stored linked folder with that id; a folder without source path is refused.
Folder linked_root(WorkspaceService& service, const std::string& folder_id) {
  Folder folder = lookup_folder(service, folder_id);
  if (!folder.source_path) throw folder_not_linked();
  return folder;
}

}  // namespace

fs::path check_linked_path(WorkspaceService& service, const std::string& path) {
  // No path holds a NUL: the system would look at the part before it.
  if (core::files::has_nul(path)) throw AppError::location_not_found(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw AppError::location_not_found(path);
  if (!S_ISDIR(info.st_mode)) throw AppError::location_not_a_folder(path);
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) throw AppError::location_not_found(path);
  const fs::path canonical(resolved);
  std::free(resolved);
  const std::string text = persistence::path_text(canonical);

  struct stat git {};
  if (::lstat((canonical / ".git").c_str(), &git) == 0) throw linked_folder_is_repo(text);
  for (const Folder& folder : persistence::list_folder_rows(*service.db)) {
    if (!folder.source_path || folder.linked_root_id != folder.id) continue;
    const fs::path linked(*folder.source_path);
    if (within(canonical, linked) || within(linked, canonical)) throw linked_folder_overlaps(text);
  }
  return canonical;
}

LinkedFolderPreview preview_linked_folder(WorkspaceService& service, const std::string& path) {
  const LinkedScan scan = scan_linked_folder(check_linked_path(service, path));
  return LinkedFolderPreview{static_cast<uint32_t>(scan.folders.size()),
                             static_cast<uint32_t>(scan.repos.size()), scan.truncated};
}

Folder create_linked_folder(WorkspaceService& service, const std::string& name,
                            const std::optional<std::string>& parent_id,
                            const std::string& source_path) {
  std::lock_guard change(service.change_lock);
  const fs::path canonical = check_linked_path(service, source_path);
  Folder folder{.id = new_random_id(),
                .name = name,
                .parent_id = parent_id,
                .source_path = persistence::path_text(canonical)};
  persistence::insert_folder(*service.db, folder);
  folder.linked_root_id = folder.id;
  return folder;
}

bool rescan_linked_folder(WorkspaceService& service, const std::string& folder_id) {
  std::lock_guard change(service.change_lock);
  const Folder folder = linked_root(service, folder_id);
  const LinkedScanCache::Removed removed = service.scan_cache.remove(*folder.source_path);
  const SharedScan fresh = service.scan_cache.scan(*folder.source_path, true);
  return removed.found && scans_differ(removed.scan, fresh);
}

void unlink_linked_folder(WorkspaceService& service, const std::string& folder_id) {
  std::lock_guard change(service.change_lock);
  const Folder folder = linked_root(service, folder_id);
  const std::set<std::string> registered = stored_repo_paths(*service.db);
  const SharedScan scan = service.scan_cache.scan(*folder.source_path, true);
  if (!scan || scan->unreadable) throw linked_folder_unreadable(*folder.source_path);
  const std::set<std::string> excluded =
      persistence::list_linked_exclusions(*service.db, folder.id);
  const LinkedContents contents =
      persistence::linked_folder_entries(folder, scan->folders, scan->repos, registered, excluded);
  if (!persistence::import_linked_folder(*service.db, folder.id, contents.folders,
                                         contents.repos)) {
    throw folder_not_linked();
  }
  service.scan_cache.remove(*folder.source_path);
}

}  // namespace vesk::desktop::workspace
