#include "core/agents/land_worker.hpp"

#include <string_view>
#include <utility>

#include "core/git/run_git.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::agents {
namespace {

// The runner's whole error text; what() would stop at a NUL that git or a hook printed.
std::string runner_text(const std::exception& e) {
  if (const auto* error = dynamic_cast<const git::GitError*>(&e)) return error->message();
  return e.what();
}

// The trimmed output of one git call before the merge; its failure is the Git case.
std::string git_before_merge(const GitIn& git, const std::filesystem::path& folder,
                             const std::vector<std::string>& args) {
  try {
    return std::string(core::text::trim(git(folder, args)));
  } catch (const std::exception& e) {
    throw LandError::git(runner_text(e));
  }
}

void require_clean(const GitIn& git, const std::filesystem::path& folder,
                   const std::string& label) {
  if (!git_before_merge(git, folder, {"status", "--porcelain"}).empty()) {
    throw LandError::uncommitted(label);
  }
}

}  // namespace

std::string git_in(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  return git::run_git(git::GitCommand(folder).add(args));
}

LandError::LandError(LandErrorKind kind, std::string message)
    : kind_(kind), message_(std::move(message)) {}

LandError LandError::uncommitted(const std::string& worktree_label) {
  return {LandErrorKind::Uncommitted,
          worktree_label + " has uncommitted changes: they must be committed before landing"};
}

LandError LandError::not_on_branch() {
  return {LandErrorKind::NotOnBranch,
          "the worker's worktree is not on a branch, so there is nothing to merge"};
}

LandError LandError::merge_failed(const std::string& branch, const std::string& git_error) {
  return {LandErrorKind::MergeFailed,
          "merging " + branch + " did not go cleanly and was undone: " + git_error};
}

LandError LandError::git(const std::string& git_error) {
  return {LandErrorKind::Git, git_error};
}

std::string land_worker(const std::filesystem::path& worker_worktree,
                        const std::filesystem::path& team_worktree, const GitIn& git) {
  require_clean(git, worker_worktree, "the worker's worktree");
  require_clean(git, team_worktree, "the team's worktree");
  const std::string branch =
      git_before_merge(git, worker_worktree, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (branch == "HEAD") throw LandError::not_on_branch();
  const std::string commit =
      git_before_merge(git, worker_worktree, {"rev-parse", "--verify", "HEAD"});
  // The commit read above is merged, not the branch name, so a branch moved meanwhile changes
  // nothing of what lands.
  try {
    git(team_worktree, {"merge", "--no-ff", "--no-edit", "--", commit});
  } catch (const std::exception& e) {
    const std::string merge_error = runner_text(e);
    try {
      git(team_worktree, {"merge", "--abort"});
    } catch (const std::exception&) {
      // Nothing was left in progress to abort, or the abort failed: the merge's error is reported.
    }
    throw LandError::merge_failed(branch, merge_error);
  }
  return "merged " + branch;
}

}  // namespace vesk::core::agents
