// Removing a project's worktree: git's record and folder, its known-worktree entry and base ref,
// then its branch when merged (core/git/worktree_removal.hpp).
#pragma once

#include <optional>
#include <string>

#include "core/git/worktree_records.hpp"
#include "desktop/workspace/workspace_service.hpp"

namespace vesk::desktop::worktrees {

// Removes the worktree at `worktree_path` of project `repo_id`; `merged_head` is the merged pull
// request's head when the clean-up after a merge removes it. Throws AppError, GitError or
// WorktreeRemovalError (changes); a database failure after git removed the worktree says so.
core::git::RemoveWorktreeResult remove_project_worktree(
    workspace::WorkspaceService& service, const std::string& repo_id,
    const std::string& worktree_path, bool force, const std::optional<std::string>& merged_head);

// The command's body: a local worktree removed without a merged head, or a worktree of an SSH
// project (not its main checkout) by remove_ssh_worktree.
core::git::RemoveWorktreeResult remove_worktree(workspace::WorkspaceService& service,
                                                const std::string& repo_id,
                                                const std::string& worktree_path, bool force);

// Has the host remove the SSH worktree (its branch as remove_project_worktree says) and then
// forgets its checkout; nothing is sent while a terminal still uses the checkout. Throws
// AppError.
core::git::RemoveWorktreeResult remove_ssh_worktree(workspace::WorkspaceService& service,
                                                    const std::string& worktree_path, bool force,
                                                    const std::optional<std::string>& merged_head);

}  // namespace vesk::desktop::worktrees
