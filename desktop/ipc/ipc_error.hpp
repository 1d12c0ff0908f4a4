// The one error form that command failures take towards the front end: a stable kind to branch
// on and an English sentence to show. Command bodies throw AppError; the command layer turns it
// into IpcError.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error/whole_text.hpp"
#include "core/failure/failure.hpp"
#include "core/json/json.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::ipc {
namespace json = vesk::core::json;

enum class IpcErrorKind {
  NotAGitRepo,
  BareRepo,
  RepoNotFound,
  WorktreeNotFound,
  InvalidName,
  InvalidCommit,
  CommitDraft,
  GhNotInstalled,
  GhNotLoggedIn,
  GhNoRemote,
  PullRequest,
  InvalidLink,
  PushUnavailable,
  ChangeRefused,
  InvalidRepoName,
  InvalidPullRequest,
  PullRequestExists,
  NoDifference,
  RemoteNameTaken,
  RemoteAlreadyExists,
  GitHub,
  AlreadyExists,
  WorktreeHasChanges,
  CannotRemoveMainWorktree,
  FolderNotFound,
  FolderCycle,
  FolderDepth,
  LinkedFolder,
  Git,
  Storage,
  InvalidConfig,
  InvalidPath,
  PathNotFound,
  NotADirectory,
  NotAFile,
  FileTooLarge,
  BinaryFile,
  FileChanged,
  FileSystem,
  BrokenConfigFile,
  TerminalNotFound,
  TerminalNotRunning,
  Terminal,
  Orchestration,
  AgentHooks,
  BrowserEngineMissing,
  BrowserEngineOutdated,
  Browser,
  Update,
  InvalidBot,
  BotBusy,
  TurnInterrupted,
  TurnNotInterrupted,
  TurnNotQueued,
  TeamNotFound,
  TeamInvalid,
  TeamRefused,
  Internal
};
VESK_JSON_UNIT_ENUM(
    IpcErrorKind,
    .module("vesk_ide_lib::error")
        .variants(VESK_UNIT(NotAGitRepo), VESK_UNIT(BareRepo), VESK_UNIT(RepoNotFound),
                  VESK_UNIT(WorktreeNotFound), VESK_UNIT(InvalidName), VESK_UNIT(InvalidCommit),
                  VESK_UNIT(CommitDraft), VESK_UNIT(GhNotInstalled), VESK_UNIT(GhNotLoggedIn),
                  VESK_UNIT(GhNoRemote), VESK_UNIT(PullRequest), VESK_UNIT(InvalidLink),
                  VESK_UNIT(PushUnavailable), VESK_UNIT(ChangeRefused), VESK_UNIT(InvalidRepoName),
                  VESK_UNIT(InvalidPullRequest), VESK_UNIT(PullRequestExists),
                  VESK_UNIT(NoDifference), VESK_UNIT(RemoteNameTaken),
                  VESK_UNIT(RemoteAlreadyExists), VESK_UNIT(GitHub), VESK_UNIT(AlreadyExists),
                  VESK_UNIT(WorktreeHasChanges), VESK_UNIT(CannotRemoveMainWorktree),
                  VESK_UNIT(FolderNotFound), VESK_UNIT(FolderCycle), VESK_UNIT(FolderDepth),
                  VESK_UNIT(LinkedFolder), VESK_UNIT(Git), VESK_UNIT(Storage),
                  VESK_UNIT(InvalidConfig), VESK_UNIT(InvalidPath), VESK_UNIT(PathNotFound),
                  VESK_UNIT(NotADirectory), VESK_UNIT(NotAFile), VESK_UNIT(FileTooLarge),
                  VESK_UNIT(BinaryFile), VESK_UNIT(FileChanged), VESK_UNIT(FileSystem),
                  VESK_UNIT(BrokenConfigFile), VESK_UNIT(TerminalNotFound),
                  VESK_UNIT(TerminalNotRunning), VESK_UNIT(Terminal), VESK_UNIT(Orchestration),
                  VESK_UNIT(AgentHooks), VESK_UNIT(BrowserEngineMissing),
                  VESK_UNIT(BrowserEngineOutdated), VESK_UNIT(Browser), VESK_UNIT(Update),
                  VESK_UNIT(InvalidBot),
                  VESK_UNIT(BotBusy).doc(" The bot is answering: the message is queued or the turn "
                                         "is refused until its answer is written."),
                  VESK_UNIT(TurnInterrupted)
                      .doc(" The answer to that message was interrupted; the person retries it on "
                           "purpose."),
                  VESK_UNIT(TurnNotInterrupted)
                      .doc(" The message is not interrupted, so there is nothing to retry."),
                  VESK_UNIT(TurnNotQueued)
                      .doc(" The message is no longer queued: it started, was answered, or was "
                           "cancelled."),
                  VESK_UNIT(TeamNotFound).doc(" The team has no member with that id."),
                  VESK_UNIT(TeamInvalid)
                      .doc(" A team value is malformed: a role, a text, a bot id, a worktree or a "
                           "session id that is not valid."),
                  VESK_UNIT(TeamRefused)
                      .doc(" A team rule refuses the change, e.g. a cycle or two bots in a line."),
                  VESK_UNIT(Internal)))

inline constexpr int kIpcErrorKindCount = 58;

struct IpcError {
  IpcErrorKind kind = IpcErrorKind::Internal;
  std::string message;
};
VESK_JSON_RECORD(
    IpcError,
    .module("vesk_ide_lib::error")
        .doc(" Error as the frontend sees it: a stable `kind` to branch on and a message to show.")
        .fields(VESK_FIELD(kind), VESK_FIELD(message)))

// The refusal of a name that holds a control character, a line or paragraph separator or a
// bidirectional control (core::text::has_hidden_name_character): worktree, branch, bot, team,
// title, thread, channel, model, folder, note and role names alike.
inline constexpr std::string_view kNameControlCharacters = core::text::kHiddenNameRefusal;

// The error of command bodies for what the desktop decides itself. Core errors need no wrapping:
// the command binder turns them into IpcError through `core::failure_of`.
class AppError : public std::runtime_error, public core::WholeTextError {
 public:
  AppError(IpcErrorKind kind, std::string message)
      : std::runtime_error(message), WholeTextError(std::move(message)), kind_(kind) {}

  IpcErrorKind kind() const { return kind_; }

  static AppError not_a_git_repo(const std::filesystem::path& path);
  static AppError bare_repo();
  static AppError repo_not_found(const std::string& repo);
  static AppError worktree_not_found(const std::string& worktree);
  static AppError invalid_name(const std::string& name);
  static AppError invalid_commit(std::string text);
  static AppError already_exists(const std::string& what);
  static AppError worktree_has_changes();
  static AppError main_worktree();
  static AppError folder_not_found(const std::string& folder);
  static AppError folder_cycle();
  static AppError folder_depth();
  static AppError location_not_found(const std::filesystem::path& path);
  static AppError location_not_a_folder(const std::filesystem::path& path);
  static AppError location_not_absolute(const std::filesystem::path& path);
  static AppError folder_not_created(const std::filesystem::path& path, std::error_code error);
  static AppError invalid_link();
  // invalidLink: an https link with a bidirectional control in it.
  static AppError link_with_bidirectional_control();
  static AppError push_unavailable(std::string text);
  static AppError change_refused(std::string text);
  static AppError link_not_opened(const std::string& io_error);
  // A body that did not run to its end on the blocking pool.
  static AppError background_task(const std::string& failure);

 private:
  IpcErrorKind kind_;
};

IpcError to_ipc_error(const AppError& error);

// The whole text of an error, NULs included (what() stops at one).
using core::error_message;

// The front end's error of a core failure: the IpcErrorKind of the same name, the same message.
IpcError to_ipc_error(const core::Failure& failure);

// The value a call is rejected with: the IpcError object, or, should writing it fail, the JSON
// writer's error text as a string.
json::Value ipc_error_to_rejection(const IpcError& error);

}  // namespace vesk::desktop::ipc
