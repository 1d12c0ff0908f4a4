// Landing a worker's work: its committed head is merged, with a merge commit, into the team's
// worktree. Both worktrees must be clean and the worker on a branch; a merge that does not go
// through is aborted, so the team's worktree is left as it was. Nothing is pushed, fetched or
// deleted.
//
// Git runs through a `GitIn` so that the remote server can land with its own runner; the local
// one is `git_in` (the house's run_git).
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/error/whole_text.hpp"

namespace vesk::core::agents {

// Runs git with `args` in `folder` and returns its output; a failure is thrown as an exception
// whose what() is the runner's error text.
using GitIn = std::function<std::string(const std::filesystem::path& folder,
                                        const std::vector<std::string>& args)>;

// git through the house's runner.
std::string git_in(const std::filesystem::path& folder, const std::vector<std::string>& args);

enum class LandErrorKind { Uncommitted, NotOnBranch, MergeFailed, Git };

class LandError : public std::exception, public WholeTextError {
 public:
  // `worktree_label` is "the worker's worktree" or "the team's worktree".
  static LandError uncommitted(const std::string& worktree_label);
  static LandError not_on_branch();
  static LandError merge_failed(const std::string& branch, const std::string& git_error);
  static LandError git(const std::string& git_error);

  LandErrorKind kind() const { return kind_; }
  const char* what() const noexcept override { return message().c_str(); }

 private:
  LandError(LandErrorKind kind, std::string message);
  LandErrorKind kind_;
};

// "merged <branch>", or throws LandError.
std::string land_worker(const std::filesystem::path& worker_worktree,
                        const std::filesystem::path& team_worktree, const GitIn& git = git_in);

}  // namespace vesk::core::agents
