// The check every path given to the diff and staging operations passes before git sees it.
#pragma once

#include <filesystem>
#include <string_view>

namespace vesk::core::changes {

// Succeeds when the entry `relative` names lies inside the worktree or does not exist (a deleted
// file); throws ChangeError with the resolution's FilesError otherwise (InvalidPath,
// OutsideWorktree, FileSystem). Git acts on a link itself, so a link is checked by its own
// place, not by where it points: only the folders above it must stay inside the worktree.
void check_relative_path(const std::filesystem::path& worktree, std::string_view relative);

}  // namespace vesk::core::changes
