// The error of the core change operations: a kind and the sentence users see.
//
// Git and file failures keep their own error (git_error(), files_error()) so the command layer
// can pick the front-end kind by it; the other wrapped failures (drafting, gh, creating a
// GitHub remote or a pull request) keep theirs as `inner()`. Refusals carry one lowercase
// sentence without a final full stop.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "core/error/whole_text.hpp"
#include "core/files/files_error.hpp"
#include "core/git/run_git.hpp"

namespace vesk::core::changes {

class ChangeError : public std::exception, public WholeTextError {
 public:
  enum class Kind {
    Git,
    Files,
    CommitDraft,
    Gh,
    GitHubRemote,
    CreatePullRequest,
    InvalidCommit,
    PushUnavailable,
    Refused,
    Internal,
  };

  static ChangeError from_git(const git::GitError& error);
  static ChangeError from_files(const files::FilesError& error);
  // CommitDraft, Gh, GitHubRemote or CreatePullRequest around that subsystem's own error, with
  // its whole text where it keeps one (`what()` stops at a NUL).
  template <class E>
  static ChangeError wrap(Kind kind, const E& inner) {
    ChangeError error(kind, error_message(inner));
    error.inner_ = std::make_exception_ptr(inner);
    return error;
  }
  static ChangeError invalid_commit(std::string sentence) {
    return {Kind::InvalidCommit, std::move(sentence)};
  }
  static ChangeError push_unavailable(std::string sentence) {
    return {Kind::PushUnavailable, std::move(sentence)};
  }
  static ChangeError refused(std::string sentence) { return {Kind::Refused, std::move(sentence)}; }
  // A side task that failed; the text names it (for example "reading the remotes").
  static ChangeError internal(std::string text) { return {Kind::Internal, std::move(text)}; }

  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return message().c_str(); }
  const git::GitError* git_error() const { return git_ ? &*git_ : nullptr; }
  const files::FilesError* files_error() const { return files_ ? &*files_ : nullptr; }
  std::exception_ptr inner() const { return inner_; }

 private:
  ChangeError(Kind kind, std::string message) : WholeTextError(std::move(message)), kind_(kind) {}
  Kind kind_;
  std::optional<git::GitError> git_;
  std::optional<files::FilesError> files_;
  std::exception_ptr inner_;
};

inline ChangeError ChangeError::from_git(const git::GitError& error) {
  ChangeError wrapped(Kind::Git, error.message());
  wrapped.git_ = error;
  wrapped.inner_ = std::make_exception_ptr(error);
  return wrapped;
}

inline ChangeError ChangeError::from_files(const files::FilesError& error) {
  ChangeError wrapped(Kind::Files, error.what());
  wrapped.files_ = error;
  wrapped.inner_ = std::make_exception_ptr(error);
  return wrapped;
}

}  // namespace vesk::core::changes
