// Listing and creating a project's worktrees. A listing replaces the project's known worktrees;
// a creation adds its worktree and keeps the ref it started from in `worktree_meta`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_info.hpp"

namespace vesk::desktop::worktrees {

// The worktrees of a local repository or of an SSH project: the local ones (git's list, the
// main one first), then the checkouts on hosts shown under the project. Throws AppError or
// GitError.
std::vector<WorktreeInfo> list_worktrees(workspace::WorkspaceService& service,
                                         const std::string& repo_id);
// The local repository's worktrees in git's order, the main one first. Throws AppError or
// GitError.
std::vector<WorktreeInfo> list_project_worktrees(workspace::WorkspaceService& service,
                                                 const std::string& repo_id);

// A new worktree of a local repository (create_project_worktree) or of an SSH project: made by
// the host beside the project's main checkout, from its branch (a given `base_ref` must be that
// branch), and saved with it. Throws AppError.
WorktreeInfo create_worktree(workspace::WorkspaceService& service, const std::string& repo_id,
                             std::string_view raw_name, const std::optional<std::string>& base_ref);
// A new worktree on the new branch `name` (trimmed), from `base_ref` or the repository's default
// base. Throws AppError or GitError; a failure after git made the worktree says so.
WorktreeInfo create_project_worktree(workspace::WorkspaceService& service,
                                     const std::string& repo_id, std::string_view name,
                                     const std::optional<std::string>& base_ref);

// The folder name of a branch: ASCII letters, digits, ".", "_" and "-" stay, every other
// character becomes one "-", then "." and "-" are trimmed from both ends. May be empty.
std::string worktree_folder_name(std::string_view branch);

// Longest branch name a new worktree takes, in bytes.
inline constexpr size_t kWorktreeNameLimit = 100;

}  // namespace vesk::desktop::worktrees
