// Linked folders: sidebar folders that mirror a directory on disk. The chosen directory is checked
// (a directory, not a repository, not overlapping another linked one) and previewed; the folder
// stores only its canonical source path, and its contents come from scans. A rescan replaces the
// cached scan; an unlink stores the mirrored contents as ordinary folders and projects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "desktop/workspace/workspace_service.hpp"

namespace vesk::desktop::workspace {

struct LinkedFolderPreview {
  uint32_t folders = 0;
  uint32_t projects = 0;
  bool truncated = false;
  bool operator==(const LinkedFolderPreview&) const = default;
};
// clang-format off
VESK_JSON_RECORD(LinkedFolderPreview,
    .module("vesk_ide_lib::workspace::linked_folders")
    .doc(" What linking a directory would bring in, shown before anything is created.")
    .fields(VESK_FIELD(folders).doc(" Folders that would be made under the linked one."),
            VESK_FIELD(projects),
            VESK_FIELD(truncated).doc(" A limit cut the scan short, so there may be more.")))
// clang-format on

// The canonical form of the chosen directory, or the refusal: not found, not a folder, a
// repository, or overlapping a linked folder (inside it, around it, or the same).
std::filesystem::path check_linked_path(WorkspaceService& service, const std::string& path);

// What linking `path` would bring in: every repository found, registered or not.
LinkedFolderPreview preview_linked_folder(WorkspaceService& service, const std::string& path);

// The linked form of creating a folder, after the name and parent checks.
Folder create_linked_folder(WorkspaceService& service, const std::string& name,
                            const std::optional<std::string>& parent_id,
                            const std::string& source_path);

// Scans the folder's directory again; true when what it holds changed since the cached scan.
bool rescan_linked_folder(WorkspaceService& service, const std::string& folder_id);

// Stores the folder's mirrored contents as rows under it and makes it an ordinary folder. Refused
// when its directory is missing or could not be read entirely.
void unlink_linked_folder(WorkspaceService& service, const std::string& folder_id);

}  // namespace vesk::desktop::workspace
