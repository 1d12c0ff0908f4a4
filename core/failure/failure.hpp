// The one failure vocabulary of the core: what went wrong, as a kind both programs share, and the
// sentence for the person. The desktop turns a failure into the front end's IpcError of the same
// kind name; vesk-server answers it as RpcFailure. Areas write no translation of their own: every
// core error type is covered by `failure_of`.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/whole_text.hpp"
#include "core/json/json.hpp"

namespace vesk::core {

// The kinds that core failures take, in wire order. Each is spelled like the front end's
// IpcErrorKind of the same name.
enum class FailureKind {
  Git,
  ChangeRefused,
  InvalidCommit,
  PushUnavailable,
  GhNotInstalled,
  GhNotLoggedIn,
  GhNoRemote,
  GitHub,
  PullRequest,
  InvalidPullRequest,
  PullRequestExists,
  NoDifference,
  InvalidPath,
  PathNotFound,
  NotADirectory,
  NotAFile,
  FileTooLarge,
  BinaryFile,
  FileChanged,
  FileSystem,
  WorktreeHasChanges,
  CommitDraft,
  Internal,
};
VESK_JSON_UNIT_ENUM(
    FailureKind,
    .module("vesk_server::rpc")
        .variants(VESK_UNIT(Git), VESK_UNIT(ChangeRefused), VESK_UNIT(InvalidCommit),
                  VESK_UNIT(PushUnavailable), VESK_UNIT(GhNotInstalled), VESK_UNIT(GhNotLoggedIn),
                  VESK_UNIT(GhNoRemote), VESK_UNIT(GitHub), VESK_UNIT(PullRequest),
                  VESK_UNIT(InvalidPullRequest), VESK_UNIT(PullRequestExists),
                  VESK_UNIT(NoDifference), VESK_UNIT(InvalidPath), VESK_UNIT(PathNotFound),
                  VESK_UNIT(NotADirectory), VESK_UNIT(NotAFile), VESK_UNIT(FileTooLarge),
                  VESK_UNIT(BinaryFile), VESK_UNIT(FileChanged), VESK_UNIT(FileSystem),
                  VESK_UNIT(WorktreeHasChanges), VESK_UNIT(CommitDraft), VESK_UNIT(Internal)))

inline constexpr int kFailureKindCount = 23;

// A failure of core work: its kind and the error's own display text.
struct Failure {
  FailureKind kind = FailureKind::Internal;
  std::string message;
  bool operator==(const Failure&) const = default;
};

// The failure of any core error (git, files, changes, commit drafting, turns, pull requests):
// the kind its case selects and its display text. Any other exception is `Internal` with its text.
Failure failure_of(const std::exception& error);

// The failure of a core error type; nothing for an exception of any other type (a fault of the
// program rather than a failure of the work: callers report those as a task that panicked).
std::optional<Failure> core_failure_of(const std::exception& error);

// The text of a side task that failed: "background task failed: <detail>".
std::string background_task_text(std::string_view detail);

// The camelCase name of a kind ("fileTooLarge").
std::string_view failure_kind_name(FailureKind kind);

}  // namespace vesk::core
