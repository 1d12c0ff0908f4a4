// The check every path given to the diff and staging operations passes before git sees it.
#pragma once

#include <filesystem>
#include <string_view>

namespace vesk::core::changes {

// Succeeds when `relative` resolves inside the worktree or does not exist (a deleted file);
// throws ChangeError with the resolution's FilesError otherwise (InvalidPath,
// OutsideWorktree, FileSystem).
void check_relative_path(const std::filesystem::path& worktree, std::string_view relative);

}  // namespace vesk::core::changes
