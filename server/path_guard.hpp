// The guards every relative path of a worktree operation passes before the shared file and change
// code sees it. Refusals are the invalid-path file error carrying the whole path as sent.
//
//   check_relative_path("src/main.c");          // text only: plain names, no ".git", ≤ 4096 bytes
//   check_worktree_path(root, "src/main.c");    // and no link on the way, no multiply-linked file
//   check_single_link(root, "src/main.c");      // the path rule, and no multiply-linked file
#pragma once

#include <string_view>

namespace vesk::server {

inline constexpr size_t kMaxRelativePath = 4096;

// Refuses (core::files::FilesError, invalid path) a path over 4096 bytes, with a NUL or a
// backslash, with a root, "." or ".." component, or with a component ".git" in any letter case.
// The empty path names the root.
void check_relative_path(std::string_view relative);

// `check_relative_path`, then a walk beneath `root` one component at a time, each opened with
// RESOLVE_BENEATH|RESOLVE_NO_SYMLINKS and looked at through its own descriptor: a symbolic link,
// or a regular file with other than exactly one link, is refused. Where openat2 is refused
// (an older kernel, a seccomp filter) the walk opens each component beneath its folder's
// descriptor with O_NOFOLLOW instead, with the same checks. Entries that do not exist yet pass
// (the shared code answers for them).
void check_worktree_path(std::string_view root, std::string_view relative);

// `check_relative_path`, then refuses the entry `relative` names beneath `root` when it is a
// regular file with other than exactly one link, as the walk above does; the last component is
// not followed (a link is taken as itself, as git takes it). For the paths whose file git reads
// itself, where no open of this program could refuse it.
void check_single_link(std::string_view root, std::string_view relative);

}  // namespace vesk::server
