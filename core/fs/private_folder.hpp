// Folders that hold the program's private files: created 0700, each missing ancestor too, while
// folders that exist already keep their modes (they may be the user's own, shared on purpose).
#pragma once

#include <filesystem>

namespace vesk::core::fs {

// Creates `folder` and its missing ancestors, each with mode 0700. Throws std::system_error
// (ENOTDIR when a part exists but is no folder).
void create_private_folders(const std::filesystem::path& folder);

// True when the folder's group or other users may enter it (its mode grants them search).
bool others_can_enter(const std::filesystem::path& folder);

}  // namespace vesk::core::fs
