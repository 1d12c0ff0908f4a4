#include "desktop/workspace/folder_tree.hpp"

#include <system_error>

#include "desktop/persistence/folder_name.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/workspace/linked_folders.hpp"
#include "desktop/workspace/workspace_errors.hpp"

namespace vesk::desktop::workspace {
namespace fs = std::filesystem;

std::vector<Folder> list_folders(WorkspaceService& service) {
  std::vector<Folder> folders = persistence::list_folder_rows(*service.db);
  for (Folder& folder : folders) {
    if (folder.source_path && folder.linked_root_id == folder.id) {
      std::error_code error;
      folder.missing = !fs::is_directory(*folder.source_path, error);
    }
  }
  LinkedContents mirrored = build_repo_list(*service.db, service.scan_cache);
  std::move(mirrored.folders.begin(), mirrored.folders.end(), std::back_inserter(folders));
  return folders;
}

Folder create_folder(WorkspaceService& service, std::string_view name,
                     const std::optional<std::string>& parent_id,
                     const std::optional<std::string>& source_path) {
  const std::string trimmed = persistence::validate_folder_name(name);
  if (parent_id && lookup_folder(service, *parent_id).parent_id) throw AppError::folder_depth();
  if (source_path) return create_linked_folder(service, trimmed, parent_id, *source_path);
  const Folder folder{.id = new_random_id(), .name = trimmed, .parent_id = parent_id};
  persistence::insert_folder(*service.db, folder);
  return folder;
}

Folder rename_folder(WorkspaceService& service, const std::string& folder_id,
                     std::string_view name) {
  const std::string trimmed = persistence::validate_folder_name(name);
  lookup_folder(service, folder_id);
  persistence::rename_folder_row(*service.db, folder_id, trimmed);
  return lookup_folder(service, folder_id);
}

void move_folder(WorkspaceService& service, const std::string& folder_id,
                 const std::optional<std::string>& parent_id) {
  const Folder moved = lookup_folder(service, folder_id);
  if (parent_id) {
    const std::vector<Folder> rows = persistence::list_folder_rows(*service.db);
    std::optional<std::string> at = parent_id;
    for (size_t steps = 0; at; ++steps) {
      if (*at == folder_id || steps >= rows.size()) throw AppError::folder_cycle();
      auto row = std::find_if(rows.begin(), rows.end(),
                              [&](const Folder& folder) { return folder.id == *at; });
      if (row == rows.end()) break;
      at = row->parent_id;
    }
    if (!moved.parent_id) throw AppError::folder_depth();
    if (lookup_folder(service, *parent_id).parent_id) throw AppError::folder_depth();
  }
  persistence::set_folder_parent(*service.db, folder_id, parent_id);
}

void set_folder_collapsed(WorkspaceService& service, const std::string& folder_id, bool collapsed) {
  if (persistence::set_folder_collapsed_row(*service.db, folder_id, collapsed)) return;
  for (const Folder& folder : build_repo_list(*service.db, service.scan_cache).folders) {
    // A mirrored folder's state lives in the front end only.
    if (folder.id == folder_id) return;
  }
  throw AppError::folder_not_found(folder_id);
}

void delete_folder(WorkspaceService& service, const std::string& folder_id) {
  const Folder folder = lookup_folder(service, folder_id);
  if (folder.source_path && folder.linked_root_id == folder.id) {
    unlink_linked_folder(service, folder_id);
  }
  if (!persistence::delete_folder_row(*service.db, folder_id)) {
    throw AppError::folder_not_found(folder_id);
  }
}

}  // namespace vesk::desktop::workspace
