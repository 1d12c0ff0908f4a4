#include "core/git/worktree_removal.hpp"

#include <system_error>

#include "core/git/run_git.hpp"

namespace vesk::core::git {
namespace fs = std::filesystem;

WorktreeRemovalError WorktreeRemovalError::main_worktree() {
  return {Kind::MainWorktree, "the main worktree cannot be removed"};
}
WorktreeRemovalError WorktreeRemovalError::has_changes() {
  return {Kind::HasChanges, "the worktree has uncommitted changes"};
}
WorktreeRemovalError WorktreeRemovalError::not_found(const std::string& path) {
  return {Kind::NotFound, "worktree not found: " + path};
}

void remove_worktree_entry(const fs::path& repo, const WorktreeEntry& entry, bool force) {
  if (entry.prunable) {
    git_worktree_prune(repo);
    return;
  }
  try {
    git_worktree_remove(repo, entry.path, force);
  } catch (const GitError& e) {
    if (e.stderr_text().find("modified or untracked files") != std::string::npos) {
      throw WorktreeRemovalError::has_changes();
    }
    throw;
  }
}

RemoveWorktreeResult delete_worktree_branch(const fs::path& repo,
                                            const std::optional<std::string>& branch,
                                            const std::optional<std::string>& merged_head) {
  if (!branch) return {};
  if (merged_head) {
    std::string commit;
    try {
      commit = git_branch_exists(repo, *branch);
      while (!commit.empty() && (commit.back() == '\n' || commit.back() == '\r')) commit.pop_back();
    } catch (const GitError&) {
      commit.clear();
    }
    if (!commit.empty() && commit == *merged_head) {
      try {
        git_branch_force_delete(repo, *branch);
        return {branch, true, std::nullopt};
      } catch (const GitError& e) {
        return {branch, false, e.message()};
      }
    }
  }
  try {
    if (git_branch_delete(repo, *branch) == BranchDeletion::Deleted) {
      return {branch, true, std::nullopt};
    }
    return {branch, false, std::string("the branch has commits that are not merged")};
  } catch (const GitError& e) {
    return {branch, false, e.message()};
  }
}

RemoveWorktreeResult remove_worktree_at(const fs::path& worktree, bool force,
                                        const std::optional<std::string>& merged_head) {
  const std::vector<WorktreeEntry> entries = git_worktree_list(worktree);
  std::error_code error;
  const fs::path own = fs::canonical(worktree, error);
  for (size_t i = 0; i < entries.size(); ++i) {
    std::error_code entry_error;
    if (error || fs::canonical(entries[i].path, entry_error) != own || entry_error) continue;
    if (i == 0) throw WorktreeRemovalError::main_worktree();
    const fs::path repo = entries.front().path;
    remove_worktree_entry(repo, entries[i], force);
    return delete_worktree_branch(repo, entries[i].branch, merged_head);
  }
  throw WorktreeRemovalError::not_found(worktree.string());
}

}  // namespace vesk::core::git
