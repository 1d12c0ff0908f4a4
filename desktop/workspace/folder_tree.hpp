// The sidebar's folder tree made by hand: create, rename, move, collapse, delete and list. Folders
// nest one level (a top-level folder and its sub-folders), never in a cycle; deleting a folder
// moves what it holds up one level. Mirrored folders of linked folders cannot be changed here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/workspace/workspace_service.hpp"

namespace vesk::desktop::workspace {

// The stored folders (a linked folder whose directory is gone marked missing), then the mirrored
// folders of every linked folder.
std::vector<Folder> list_folders(WorkspaceService& service);
// A folder at the top level or in a top-level folder; with a source path, a linked folder.
Folder create_folder(WorkspaceService& service, std::string_view name,
                     const std::optional<std::string>& parent_id,
                     const std::optional<std::string>& source_path);
Folder rename_folder(WorkspaceService& service, const std::string& folder_id,
                     std::string_view name);
void move_folder(WorkspaceService& service, const std::string& folder_id,
                 const std::optional<std::string>& parent_id);
void set_folder_collapsed(WorkspaceService& service, const std::string& folder_id, bool collapsed);
// A linked folder is unlinked first, so its contents stay as ordinary folders and projects.
void delete_folder(WorkspaceService& service, const std::string& folder_id);

}  // namespace vesk::desktop::workspace
