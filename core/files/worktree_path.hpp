// Relative paths inside a worktree: "/"-separated plain names, "" for the worktree root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::core::files {

// The plain-name components of a relative path ("a//b" and "a/./b" give a, b), or throws
// `InvalidPath` for a root, a leading ".", "..", a backslash or a NUL character.
std::vector<std::string> relative_components(std::string_view relative);

// The canonical absolute path of `relative` inside `worktree`; the path must exist. Throws
// `FilesError`: InvalidPath, PathNotFound, OutsideWorktree (a link leading out), or FileSystem
// (for a worktree that cannot be resolved, naming the worktree).
std::filesystem::path resolve_worktree_path(const std::filesystem::path& worktree,
                                            std::string_view relative);

// The path of the entry `relative` names, for operations that act on a link itself (git tracks
// a link, not what it points to): the folders above it are resolved like
// `resolve_worktree_path` and must stay inside the worktree, the last component is not followed.
// The entry must exist (`lstat`); "" names the worktree root. Throws like `resolve_worktree_path`.
std::filesystem::path resolve_worktree_entry(const std::filesystem::path& worktree,
                                             std::string_view relative);

// True when `path` lies under `base` (or is it), compared component by component.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace vesk::core::files
