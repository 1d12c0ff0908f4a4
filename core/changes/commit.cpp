#include "core/changes/commit.hpp"

#include "core/changes/branch_sync.hpp"
#include "core/changes/change_error.hpp"
#include "core/files/text.hpp"
#include "core/git/run_git.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::changes {
namespace {

[[noreturn]] void rethrow_git(const git::GitError& e) {
  throw ChangeError::from_git(e);
}

}  // namespace

std::string validate_commit_message(std::string_view summary, std::string_view description) {
  std::string_view trimmed = core::text::trim(summary);
  if (trimmed.empty()) throw ChangeError::invalid_commit("the commit needs a summary");
  if (trimmed.find_first_of("\r\n") != std::string_view::npos)
    throw ChangeError::invalid_commit("the summary must be one line");
  if (files::scalar_count(trimmed) > kSummaryCharLimit)
    throw ChangeError::invalid_commit("the summary is too long");
  if (files::scalar_count(description) > kDescriptionCharLimit)
    throw ChangeError::invalid_commit("the description is too long");
  if (trimmed.find('\0') != std::string_view::npos ||
      description.find('\0') != std::string_view::npos) {
    throw ChangeError::invalid_commit("the message contains a NUL character");
  }
  std::string_view body = core::text::trim(description);
  std::string message(trimmed);
  if (body.empty()) return message + "\n";
  message += "\n\n";
  message += body;
  message += "\n";
  return message;
}

void commit_staged_changes(const std::filesystem::path& worktree, std::string_view summary,
                           std::string_view description, std::optional<Amend> amend) {
  std::string message = validate_commit_message(summary, description);
  git::GitCommand commit(worktree);
  commit.add({"commit", "--cleanup=whitespace", "-F", "-"});
  commit.input = std::move(message);
  try {
    if (!amend) {
      if (git::run_git(git::GitCommand(worktree).add({"diff", "--cached", "--name-only"}))
              .empty()) {
        throw ChangeError::invalid_commit("nothing is staged to commit");
      }
      git::run_git(commit);
      return;
    }
  } catch (const git::GitError& e) {
    rethrow_git(e);
  }
  try {
    git::run_git(git::GitCommand(worktree).add({"rev-parse", "--verify", "-q", "HEAD"}));
  } catch (const git::GitError&) {
    throw ChangeError::refused("there is no commit to amend yet");
  }
  if (!amend->allow_pushed) {
    BranchSync sync = read_branch_sync(worktree);
    if (sync.upstream && sync.ahead == 0) {
      throw ChangeError::refused(
          "the last commit is already on the remote; amending it needs a force push");
    }
  }
  commit.add({"--amend"});
  try {
    git::run_git(commit);
  } catch (const git::GitError& e) {
    rethrow_git(e);
  }
}

LastCommitMessage read_last_commit_message(const std::filesystem::path& worktree) {
  std::string raw = git::run_git(git::GitCommand(worktree).add({"log", "-1", "--format=%B"}));
  size_t lf = raw.find('\n');
  if (lf == std::string::npos) return {std::string(core::text::trim(raw)), ""};
  return {std::string(core::text::trim(std::string_view(raw).substr(0, lf))),
          std::string(core::text::trim(std::string_view(raw).substr(lf + 1)))};
}

}  // namespace vesk::core::changes
