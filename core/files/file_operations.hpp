// Creating, renaming and deleting entries of a worktree from the file browser. Names follow
// rules that every platform can hold, the repository's ".git" folder is never reached, links are
// never followed or touched by rename and delete, and nothing existing is ever replaced.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::core::files {

// Whether `name` is one path component every platform can hold: not empty, ".", ".." or ".git"
// (any case); no leading space; no trailing space or full stop; no control character, '"', or
// any of / \ : < > | ? *; and not a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9)
// before its first full stop.
bool is_valid_file_name(std::string_view name);
// Whether a name the person gives a new or renamed file is one: a valid file name that also
// holds no line or paragraph separator and no bidirectional control, which would make it read
// otherwise than it is stored. Existing files are still found by `is_valid_file_name`.
bool is_valid_new_file_name(std::string_view name);

// The canonical path of the folder `directory` (relative) inside the worktree. Throws the
// resolution's errors, InvalidPath when it lies in a ".git" folder (a link into one included),
// NotADirectory, all naming `directory`.
std::filesystem::path resolve_parent_folder(const std::filesystem::path& worktree,
                                            std::string_view directory);

// Creates an empty file, or a folder when `folder` is true, named `name` in `directory`.
// Returns its relative path ("directory/name", or "name" at the root).
std::string create_worktree_path_body(const std::filesystem::path& worktree,
                                      std::string_view directory, std::string_view name,
                                      bool folder);

// Renames the file at `relative` to `name` inside its folder, never replacing an entry.
// Returns the new relative path.
std::string rename_worktree_file_body(const std::filesystem::path& worktree,
                                      std::string_view relative, std::string_view name);

// Deletes the file or link at `relative` (a link goes, never its target); folders are refused.
void delete_worktree_file_body(const std::filesystem::path& worktree, std::string_view relative);

// While one lives on a thread, rename and delete made on that thread act only on entries that
// lstat reports as regular files: a link, a pipe, a socket or a device is NotAFile as well.
// Scopes nest.
class RegularFilesOnly {
 public:
  RegularFilesOnly();
  ~RegularFilesOnly();
  RegularFilesOnly(const RegularFilesOnly&) = delete;
  RegularFilesOnly& operator=(const RegularFilesOnly&) = delete;
};

}  // namespace vesk::core::files
