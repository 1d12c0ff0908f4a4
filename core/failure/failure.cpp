#include "core/failure/failure.hpp"

#include "core/agents/commit_message_draft.hpp"
#include "core/agents/config_files.hpp"
#include "core/agents/prompt_file.hpp"
#include "core/changes/change_error.hpp"
#include "core/files/files_error.hpp"
#include "core/git/run_git.hpp"
#include "core/git/worktree_removal.hpp"
#include "core/pull_request/pull_request_create.hpp"
#include "core/pull_request/pull_request_lookup.hpp"
#include "core/pull_request/run_gh.hpp"
#include "core/tasks/blocking_task.hpp"
#include "core/watch/worktree_watcher.hpp"

namespace vesk::core {
namespace {

using K = FailureKind;

Failure files_failure(const files::FilesError& error) {
  using F = files::FilesError::Kind;
  switch (error.kind()) {
    case F::InvalidPath:
    case F::OutsideWorktree:
      return {K::InvalidPath, error.what()};
    case F::PathNotFound:
      return {K::PathNotFound, error.what()};
    case F::NotADirectory:
      return {K::NotADirectory, error.what()};
    case F::NotAFile:
      return {K::NotAFile, error.what()};
    case F::FileTooLarge:
      return {K::FileTooLarge, error.what()};
    case F::BinaryFile:
      return {K::BinaryFile, error.what()};
    case F::FileChanged:
      return {K::FileChanged, error.what()};
    case F::FileSystem:
      break;
  }
  return {K::FileSystem, error.what()};
}

// The failure of the error a change error wraps, when it is a core error.
std::optional<Failure> inner_failure(const changes::ChangeError& error) {
  if (!error.inner()) return std::nullopt;
  try {
    std::rethrow_exception(error.inner());
  } catch (const std::exception& inner) {
    return core_failure_of(inner);
  } catch (...) {
  }
  return std::nullopt;
}

Failure change_failure(const changes::ChangeError& error) {
  using C = changes::ChangeError::Kind;
  switch (error.kind()) {
    case C::Git:
      return {K::Git, error.message()};
    case C::Files:
      if (const files::FilesError* inner = error.files_error()) return files_failure(*inner);
      return {K::FileSystem, error.message()};
    case C::CommitDraft:
      return {K::CommitDraft, error.message()};
    // The gh, GitHub remote and pull-request errors decide by their own case; these kinds are
    // their catch-all cases.
    case C::Gh:
      return inner_failure(error).value_or(Failure{K::PullRequest, error.message()});
    case C::GitHubRemote:
    case C::CreatePullRequest:
      return inner_failure(error).value_or(Failure{K::GitHub, error.message()});
    case C::InvalidCommit:
      return {K::InvalidCommit, error.message()};
    case C::PushUnavailable:
      return {K::PushUnavailable, error.message()};
    case C::Refused:
      return {K::ChangeRefused, error.message()};
    case C::Internal:
      break;
  }
  return {K::Internal, background_task_text(error.message())};
}

Failure gh_failure(const pull_request::GhError& error) {
  using G = pull_request::GhError::Kind;
  switch (error.kind()) {
    case G::NotInstalled:
      return {K::GhNotInstalled, error.message()};
    case G::NotLoggedIn:
      return {K::GhNotLoggedIn, error.message()};
    default:
      break;
  }
  return {K::GitHub, error.message()};
}

Failure lookup_failure(const pull_request::PullRequestError& error) {
  using P = pull_request::PullRequestError::Kind;
  switch (error.kind()) {
    case P::NotInstalled:
      return {K::GhNotInstalled, error.message()};
    case P::NotLoggedIn:
      return {K::GhNotLoggedIn, error.message()};
    case P::NoGitHubRemote:
      return {K::GhNoRemote, error.message()};
    default:
      break;
  }
  return {K::PullRequest, error.message()};
}

Failure creation_failure(const pull_request::CreatePullRequestError& error) {
  using C = pull_request::CreatePullRequestError::Kind;
  switch (error.kind()) {
    case C::NotInstalled:
      return {K::GhNotInstalled, error.message()};
    case C::NotLoggedIn:
      return {K::GhNotLoggedIn, error.message()};
    case C::Invalid:
      return {K::InvalidPullRequest, error.message()};
    case C::AlreadyExists:
      return {K::PullRequestExists, error.message()};
    case C::NoCommits:
      return {K::NoDifference, error.message()};
    default:
      break;
  }
  return {K::GitHub, error.message()};
}

}  // namespace

std::string_view failure_kind_name(FailureKind kind) {
  const auto& names = json::describe<FailureKind>().names;
  return names[static_cast<size_t>(kind)];
}

std::string background_task_text(std::string_view detail) {
  return "background task failed: " + std::string(detail);
}

std::optional<Failure> core_failure_of(const std::exception& error) {
  if (const auto* git = dynamic_cast<const git::GitError*>(&error)) {
    return Failure{K::Git, git->message()};
  }
  // A refused removal: changes have their own kind; the rest refuse the change.
  if (const auto* removal = dynamic_cast<const git::WorktreeRemovalError*>(&error)) {
    const bool changes = removal->kind() == git::WorktreeRemovalError::Kind::HasChanges;
    return Failure{changes ? K::WorktreeHasChanges : K::ChangeRefused, error.what()};
  }
  if (const auto* files = dynamic_cast<const files::FilesError*>(&error)) {
    return files_failure(*files);
  }
  if (const auto* change = dynamic_cast<const changes::ChangeError*>(&error)) {
    return change_failure(*change);
  }
  if (const auto* draft = dynamic_cast<const agents::CommitDraftError*>(&error)) {
    return Failure{K::CommitDraft, draft->message()};
  }
  // A prompt too long and a prompt file that could not be written alike.
  if (dynamic_cast<const agents::PromptFileError*>(&error)) {
    return Failure{K::FileSystem, error.what()};
  }
  // gh missing or signed out, no GitHub remote, a refused or duplicate request and an empty
  // branch have their own kinds; other lookup failures are PullRequest, other gh failures GitHub.
  if (const auto* gh = dynamic_cast<const pull_request::GhError*>(&error)) return gh_failure(*gh);
  if (const auto* lookup = dynamic_cast<const pull_request::PullRequestError*>(&error)) {
    return lookup_failure(*lookup);
  }
  if (const auto* creation = dynamic_cast<const pull_request::CreatePullRequestError*>(&error)) {
    return creation_failure(*creation);
  }

  if (dynamic_cast<const tasks::BackgroundTaskError*>(&error)) {
    return Failure{K::Internal, error.what()};
  }
  // Core errors outside the shared kinds keep their sentence.
  if (dynamic_cast<const watch::WatchError*>(&error) ||
      dynamic_cast<const agents::ConfigWriteError*>(&error)) {
    return Failure{K::Internal, error.what()};
  }
  return std::nullopt;
}

Failure failure_of(const std::exception& error) {
  if (auto failure = core_failure_of(error)) return *std::move(failure);
  return Failure{K::Internal, error_message(error)};
}

}  // namespace vesk::core
