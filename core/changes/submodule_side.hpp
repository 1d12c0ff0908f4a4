// A submodule's side of a diff, written as git writes it: "Subproject commit <hash>" with
// "-dirty" when its checkout has changes of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::core::changes {

// The side of `path` at `revision` (empty: the index) when git records it there as a
// submodule; none otherwise. Throws GitError.
std::optional<std::string> recorded_submodule_side(const std::filesystem::path& worktree,
                                                   std::string_view revision,
                                                   const std::string& path);

// The working tree's side of the folder `path` when the index records it as a submodule: the
// checkout's HEAD and whether it is dirty, or the index's commit while it is not checked out.
// None when `path` is no submodule. Throws GitError.
std::optional<std::string> checked_out_submodule_side(const std::filesystem::path& worktree,
                                                      const std::filesystem::path& folder,
                                                      const std::string& path);

}  // namespace vesk::core::changes
