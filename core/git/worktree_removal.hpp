// Removing a worktree of a repository and cleaning up its branch afterwards: the branch goes
// when git agrees it is merged, or when it still points at the head of the pull request that
// merged it (a squash merge git cannot see); otherwise it stays and the result says why.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/git/worktree_ops.hpp"
#include "core/git/worktree_records.hpp"

namespace vesk::core::git {

// A removal that git's state refuses.
class WorktreeRemovalError : public std::runtime_error {
 public:
  enum class Kind {
    MainWorktree,  // "the main worktree cannot be removed"
    HasChanges,    // "the worktree has uncommitted changes"
    NotFound,      // "worktree not found: {path}"
  };
  static WorktreeRemovalError main_worktree();
  static WorktreeRemovalError has_changes();
  static WorktreeRemovalError not_found(const std::string& path);
  Kind kind() const { return kind_; }

 private:
  WorktreeRemovalError(Kind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

// Removes one entry of the repository's worktree list with git run in `repo`: pruned when its
// folder is gone, else removed (with `force`, also over changes). Throws WorktreeRemovalError
// (HasChanges) or GitError.
void remove_worktree_entry(const std::filesystem::path& repo, const WorktreeEntry& entry,
                           bool force);

// Cleans up a removed worktree's branch; never fails: what kept the branch is in the result.
RemoveWorktreeResult delete_worktree_branch(const std::filesystem::path& repo,
                                            const std::optional<std::string>& branch,
                                            const std::optional<std::string>& merged_head);

// The removal of the worktree at `worktree` itself, its repository found through git: refuses
// the main worktree, removes the entry, then cleans up the branch.
RemoveWorktreeResult remove_worktree_at(const std::filesystem::path& worktree, bool force,
                                        const std::optional<std::string>& merged_head);

}  // namespace vesk::core::git
