// Where a worktree's git state lives: its own git directory (HEAD, index, logs/HEAD) and the
// repository's common git directory (branches, packed-refs, info/exclude). They differ for a
// linked worktree, whose git directory is <common>/worktrees/<name>.
#pragma once

#include <filesystem>
#include <optional>

namespace vesk::core::watch {

struct GitPlaces {
  std::filesystem::path git_dir;
  std::filesystem::path common_dir;
  // The loose ref file of the branch HEAD names (<common>/refs/heads/...); none when HEAD is
  // detached or unreadable.
  std::optional<std::filesystem::path> head_ref;
};

// The git places of `worktree` (normal paths, as `fs::normal_worktree_path` gives), with the
// branch HEAD names now; none when the worktree has no git directory.
std::optional<GitPlaces> find_git_places(const std::filesystem::path& worktree);

// The common git directory named by `git_dir`'s "commondir" file (relative to `git_dir`), or
// `git_dir` itself when there is none.
std::filesystem::path find_common_dir(const std::filesystem::path& git_dir);

// The loose ref file of the branch `git_dir`'s HEAD names ("ref: refs/..."), in `common_dir`;
// none for a detached or unreadable HEAD or a ref name with other than plain components.
std::optional<std::filesystem::path> head_ref_path(const std::filesystem::path& git_dir,
                                                   const std::filesystem::path& common_dir);

}  // namespace vesk::core::watch
