#include "testing/core_error_cases.hpp"

#include <stdexcept>

#include "core/agents/commit_message_draft.hpp"
#include "core/agents/config_files.hpp"
#include "core/agents/prompt_file.hpp"
#include "core/changes/change_error.hpp"
#include "core/files/files_error.hpp"
#include "core/git/run_git.hpp"
#include "core/pull_request/pull_request_create.hpp"
#include "core/pull_request/pull_request_lookup.hpp"
#include "core/pull_request/run_gh.hpp"
#include "core/tasks/blocking_task.hpp"
#include "core/watch/worktree_watcher.hpp"

namespace vesk::testing {

std::vector<CoreErrorCase> core_error_cases() {
  using K = core::FailureKind;
  using core::agents::CommitDraftError;
  using core::changes::ChangeError;
  using core::files::FilesError;
  using core::git::GitError;
  using core::pull_request::CreatePullRequestError;
  using core::pull_request::GhError;
  using core::pull_request::PullRequestError;
  const auto e = [](auto error) { return std::make_exception_ptr(error); };
  const GitError git_failed = GitError::failed("push origin", "rejected");
  const FilesError too_large = FilesError::file_too_large("big.bin", 5);
  return {
      {"GitError::NotInstalled", e(GitError::not_installed()), K::Git,
       "git executable not found; install git and make sure it is on PATH"},
      {"GitError::Failed", e(git_failed), K::Git, "git push origin failed: rejected"},
      {"GitError::Io", e(GitError::io("no memory")), K::Git, "could not run git: no memory"},
      {"GitError::TimedOut", e(GitError::timed_out("fetch")), K::Git,
       "git fetch did not finish in time"},
      {"GitError::BadName", e(GitError::bad_name("-x")), K::Git, "not a valid git name: -x"},

      {"FilesError::InvalidPath", e(FilesError::invalid_path("a//b")), K::InvalidPath,
       "not a valid path inside the worktree: a//b"},
      {"FilesError::PathNotFound", e(FilesError::path_not_found("gone")), K::PathNotFound,
       "gone does not exist"},
      {"FilesError::NotADirectory", e(FilesError::not_a_directory("f")), K::NotADirectory,
       "f is not a folder"},
      {"FilesError::OutsideWorktree", e(FilesError::outside_worktree("link")), K::InvalidPath,
       "link points outside the worktree"},
      {"FilesError::NotAFile", e(FilesError::not_a_file("d")), K::NotAFile, "d is not a file"},
      {"FilesError::FileTooLarge", e(too_large), K::FileTooLarge,
       "big.bin is larger than the 5 bytes Vesk opens as text"},
      {"FilesError::BinaryFile", e(FilesError::binary_file("x.png")), K::BinaryFile,
       "x.png is not a text file Vesk can edit"},
      {"FilesError::FileChanged", e(FilesError::file_changed("a.txt")), K::FileChanged,
       "a.txt changed on disk since it was opened"},
      {"FilesError::FileSystem", e(FilesError::file_system("a.txt", "denied")), K::FileSystem,
       "could not read a.txt: denied"},

      {"ChangeError::Git", e(ChangeError::from_git(git_failed)), K::Git,
       "git push origin failed: rejected"},
      {"ChangeError::Files", e(ChangeError::from_files(too_large)), K::FileTooLarge,
       "big.bin is larger than the 5 bytes Vesk opens as text"},
      {"ChangeError::CommitDraft",
       e(ChangeError::wrap(ChangeError::Kind::CommitDraft, CommitDraftError::nothing_staged())),
       K::CommitDraft, "nothing is staged to draft a message from"},
      {"ChangeError::Gh", e(ChangeError::wrap(ChangeError::Kind::Gh, std::runtime_error("gh"))),
       K::PullRequest, "gh"},
      {"ChangeError::GitHubRemote",
       e(ChangeError::wrap(ChangeError::Kind::GitHubRemote, std::runtime_error("gh failed: x"))),
       K::GitHub, "gh failed: x"},
      {"ChangeError::CreatePullRequest",
       e(ChangeError::wrap(ChangeError::Kind::CreatePullRequest,
                           std::runtime_error("gh did not answer in time"))),
       K::GitHub, "gh did not answer in time"},
      {"ChangeError::InvalidCommit", e(ChangeError::invalid_commit("enter a summary")),
       K::InvalidCommit, "enter a summary"},
      {"ChangeError::PushUnavailable", e(ChangeError::push_unavailable("no remote to push to")),
       K::PushUnavailable, "no remote to push to"},
      {"ChangeError::Refused", e(ChangeError::refused("the branch is checked out elsewhere")),
       K::ChangeRefused, "the branch is checked out elsewhere"},
      {"ChangeError::Internal", e(ChangeError::internal("reading the remotes")), K::Internal,
       "background task failed: reading the remotes"},

      {"CommitDraftError::NoAgentFound", e(CommitDraftError::no_agent_found()), K::CommitDraft,
       "no agent CLI was found on PATH: install Claude Code or Codex"},
      {"CommitDraftError::AgentNotInstalled", e(CommitDraftError::agent_not_installed("Codex")),
       K::CommitDraft,
       "Codex is not installed or not on PATH; choose another agent in Settings > Git"},
      {"CommitDraftError::NothingStaged", e(CommitDraftError::nothing_staged()), K::CommitDraft,
       "nothing is staged to draft a message from"},
      {"CommitDraftError::NoCommits", e(CommitDraftError::no_commits()), K::CommitDraft,
       "the branch has no commits beyond its base to describe"},
      {"CommitDraftError::AgentTimedOut", e(CommitDraftError::agent_timed_out("Codex")),
       K::CommitDraft, "Codex did not answer within two minutes"},
      {"CommitDraftError::AgentFailed", e(CommitDraftError::agent_failed("Codex", "boom")),
       K::CommitDraft, "Codex failed: boom"},
      // A tool's standard error is quoted whole, a NUL in it too.
      {"CommitDraftError::AgentFailed with a NUL",
       e(CommitDraftError::agent_failed("Codex", std::string("one\0two", 7))), K::CommitDraft,
       std::string("Codex failed: one\0two", 21)},
      {"ChangeError::CommitDraft with a NUL",
       e(ChangeError::wrap(ChangeError::Kind::CommitDraft,
                           CommitDraftError::agent_failed("Codex", std::string("one\0two", 7)))),
       K::CommitDraft, std::string("Codex failed: one\0two", 21)},
      {"CommitDraftError::EmptyAnswer", e(CommitDraftError::empty_answer("Codex")),
       K::CommitDraft, "Codex returned no message"},
      {"CommitDraftError::AgentNotStarted",
       e(CommitDraftError::agent_not_started("Codex", "denied")), K::CommitDraft,
       "could not run Codex: denied"},

      {"GhError::NotInstalled", e(GhError::not_installed()), K::GhNotInstalled,
       "the GitHub CLI (gh) is not installed or not on PATH"},
      {"GhError::NotLoggedIn", e(GhError::not_logged_in()), K::GhNotLoggedIn,
       "the GitHub CLI is not logged in"},
      {"GhError::InvalidName", e(GhError::invalid_name("the account name has characters GitHub does not allow")),
       K::GitHub, "the account name has characters GitHub does not allow"},
      {"GhError::RepositoryExists", e(GhError::repository_exists()), K::GitHub,
       "a repository with that name already exists on that account"},
      {"GhError::RemoteExists", e(GhError::remote_exists()), K::GitHub,
       "this repository already has a remote named origin"},
      {"GhError::TimedOut", e(GhError::timed_out()), K::GitHub, "gh did not answer in time"},
      {"GhError::Failed", e(GhError::failed("HTTP 502")), K::GitHub, "gh failed: HTTP 502"},
      {"GhError::Failed with a NUL", e(GhError::failed(std::string("one\0two", 7))), K::GitHub,
       std::string("gh failed: one\0two", 18)},

      {"PullRequestError::NotInstalled", e(PullRequestError::not_installed()), K::GhNotInstalled,
       "the GitHub CLI (gh) is not installed or not on PATH"},
      {"PullRequestError::NotLoggedIn", e(PullRequestError::not_logged_in()), K::GhNotLoggedIn,
       "the GitHub CLI is not logged in"},
      {"PullRequestError::NoGitHubRemote", e(PullRequestError::no_github_remote()), K::GhNoRemote,
       "this repository has no GitHub remote"},
      {"PullRequestError::TimedOut", e(PullRequestError::timed_out()), K::PullRequest,
       "gh did not answer in time"},
      {"PullRequestError::Failed", e(PullRequestError::failed("HTTP 502")), K::PullRequest,
       "gh failed: HTTP 502"},
      {"PullRequestError::Unreadable", e(PullRequestError::unreadable()), K::PullRequest,
       "gh answered with something Vesk cannot read"},
      {"PullRequestError::Failed with a NUL",
       e(PullRequestError::failed(std::string("one\0two", 7))), K::PullRequest, std::string("gh failed: one\0two", 18)},

      {"ChangeError::CreatePullRequest(Invalid)",
       e(ChangeError::wrap(ChangeError::Kind::CreatePullRequest,
                           CreatePullRequestError::invalid("the pull request needs a title"))),
       K::InvalidPullRequest, "the pull request needs a title"},
      {"ChangeError::CreatePullRequest(AlreadyExists)",
       e(ChangeError::wrap(ChangeError::Kind::CreatePullRequest, CreatePullRequestError::already_exists())),
       K::PullRequestExists, "this branch already has a pull request"},
      {"ChangeError::CreatePullRequest(NoCommits)",
       e(ChangeError::wrap(ChangeError::Kind::CreatePullRequest, CreatePullRequestError::no_commits())),
       K::NoDifference, "the branch has no commits beyond its base"},
      {"ChangeError::CreatePullRequest(NotLoggedIn)",
       e(ChangeError::wrap(ChangeError::Kind::CreatePullRequest, CreatePullRequestError::not_logged_in())),
       K::GhNotLoggedIn, "the GitHub CLI is not logged in"},
      {"ChangeError::CreatePullRequest(NotInstalled)",
       e(ChangeError::wrap(ChangeError::Kind::CreatePullRequest, CreatePullRequestError::not_installed())),
       K::GhNotInstalled, "the GitHub CLI (gh) is not installed or not on PATH"},
      {"ChangeError::CreatePullRequest(Failed)",
       e(ChangeError::wrap(ChangeError::Kind::CreatePullRequest, CreatePullRequestError::failed("boom"))),
       K::GitHub, "gh failed: boom"},
      {"ChangeError::CreatePullRequest(Failed) with a NUL",
       e(ChangeError::wrap(ChangeError::Kind::CreatePullRequest,
                           CreatePullRequestError::failed(std::string("one\0two", 7)))),
       K::GitHub, std::string("gh failed: one\0two", 18)},

      {"BackgroundTaskError", e(core::tasks::BackgroundTaskError("task 7 was cancelled")),
       K::Internal, "background task failed: task 7 was cancelled"},

      {"WatchError::TooManyFolders",
       e(core::watch::WatchError(core::watch::WatchError::Kind::TooManyFolders,
                                 "too many folders to watch")),
       K::Internal, "too many folders to watch"},
      {"WatchError::Watch",
       e(core::watch::WatchError(core::watch::WatchError::Kind::Watch, "could not watch d")),
       K::Internal, "could not watch d"},
      {"ConfigWriteError", e(core::agents::ConfigWriteError("/h/settings.json", "denied")),
       K::Internal, "could not write /h/settings.json: denied"},
      {"PromptFileError::TooLong", e(core::agents::PromptFileError::too_long()), K::FileSystem,
       "the prompt is too long"},
      {"PromptFileError::Io", e(core::agents::PromptFileError::io("No space left on device")),
       K::FileSystem, "could not write the prompt file: No space left on device"},
  };
}

}  // namespace vesk::testing
