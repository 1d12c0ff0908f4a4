#include "desktop/worktrees/worktree_removal.hpp"

#include "core/fs/lossy_utf8.hpp"
#include "core/git/worktree_removal.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/worktrees/same_worktree_path.hpp"
#include "desktop/worktrees/storage_failure.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::worktrees {

namespace git = core::git;
using ipc::AppError;

git::RemoveWorktreeResult remove_project_worktree(workspace::WorkspaceService& service,
                                                  const std::string& repo_id,
                                                  const std::string& worktree_path, bool force,
                                                  const std::optional<std::string>& merged_head) {
  const persistence::Repo repo = workspace::find_repo_by_id(service, repo_id);
  const std::vector<git::WorktreeEntry> entries = git::git_worktree_list(repo.path);
  size_t index = 0;
  while (index < entries.size() && !same_worktree_path(entries[index].path, worktree_path)) {
    ++index;
  }
  if (index == entries.size()) throw AppError::worktree_not_found(worktree_path);
  if (index == 0) throw AppError::main_worktree();
  const git::WorktreeEntry& entry = entries[index];

  git::remove_worktree_entry(repo.path, entry, force);
  service.known_worktrees.remove(repo_id, entry.path);
  with_storage_error("the worktree was removed, but ", [&] {
    persistence::delete_worktree_meta(*service.db, core::fs::to_lossy_utf8(entry.path));
  });
  return git::delete_worktree_branch(repo.path, entry.branch, merged_head);
}

git::RemoveWorktreeResult remove_worktree(workspace::WorkspaceService& service,
                                          const std::string& repo_id,
                                          const std::string& worktree_path, bool force) {
  try {
    resolve_remote_worktree(nullptr, worktree_path, kSshWorktreesUnavailable);
  } catch (const TargetError& e) {
    throw AppError::background_task(e.what());
  }
  if (is_ssh_project_id(repo_id)) {
    throw AppError::background_task(std::string(kSshWorktreesUnavailable));
  }
  return remove_project_worktree(service, repo_id, worktree_path, force, std::nullopt);
}

}  // namespace vesk::desktop::worktrees
