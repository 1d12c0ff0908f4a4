// The local worktrees the program has seen, by repository: filled by each worktree listing, grown
// by a created worktree, shrunk by a removed one. Only in memory: after a start a worktree is known
// once its repository has been listed. Paths compare as paths (see `same_worktree_path`).
//
// Shared by the worktree commands and every command that names a worktree; one lock, held for
// one lookup or one update.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::desktop::worktrees {

// Component by component: doubled and trailing "/" and "." components do not matter, letter case
// and ".." do; an absolute path never equals a relative one.
bool same_worktree_path(std::string_view a, std::string_view b);

class KnownWorktrees {
 public:
  // Replaces the repository's folders with a new listing.
  void replace(const std::string& repo_id, std::vector<std::string> folders);
  // Adds one folder, creating the repository's set when missing.
  void add(const std::string& repo_id, const std::string& folder);
  // Takes the folder out of the repository's set, when both exist.
  void remove(const std::string& repo_id, std::string_view folder);
  // True when some repository holds the path.
  bool contains(std::string_view path) const;
  // The first repository (in no promised order) whose set holds the path.
  std::optional<std::string> repo_of(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> folders_by_repo_;
};

}  // namespace vesk::desktop::worktrees
