// The error of the team rules: one kind per broken rule, each with its fixed message, plus
// Storage for a failure of the app database. The message is the only form in which it leaves the
// team model; `front_end_kind` is the kind the command layer reports with it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/error/whole_text.hpp"
#include "desktop/persistence/app_database_error.hpp"

namespace vesk::desktop::teams {

// The whole text is `message()`: a storage failure passes on the database's text.
class TeamError : public std::runtime_error, public core::WholeTextError {
 public:
  enum class Kind {
    UnknownMember,
    InvalidRole,
    TaskTooLong,
    InvalidBotId,
    InvalidWorktree,
    InvalidSessionId,
    HiddenNameCharacter,
    BotHasNoSession,
    UnknownBot,
    ParentNotOrchestrator,
    OrchestratorHasMembers,
    BotStaysOrchestrator,
    BotUnderOrchestrator,
    ParentCycle,
    SelfReference,
    DifferentWorktrees,
    BotRoleFixed,
    BotAlreadyInTeam,
    BotPair,
    PairExists,
    PairThroughTree,
    NoTaskWithoutOrchestrator,
    SessionTaken,
    DependencyCycle,
    DependencyOtherWorktree,
    InvalidKey,
    DuplicateKey,
    NotQuestionOrAnswer,
    InvalidMessageText,
    TaskStarted,
    InvalidRolePrompt,
    InvalidNote,
    UnknownNote,
    ReplaceNotUnique,
    Storage,
  };

  // Every kind but UnknownMember, UnknownNote and Storage.
  static TeamError of(Kind kind);
  // "no member with id {}", the id as the caller gave it (escaped when it holds a control
  // character).
  static TeamError unknown_member(std::string_view id);
  // "no note named {} in this team", the name as the caller gave it (escaped alike).
  static TeamError unknown_note(std::string_view name);
  // The app database error's own text.
  static TeamError storage(const persistence::AppDatabaseError& cause);

  Kind kind() const { return kind_; }
  // "teamNotFound", "teamInvalid", "teamRefused" or "storage".
  std::string_view front_end_kind() const;

 private:
  TeamError(Kind kind, const std::string& message)
      : std::runtime_error(message), WholeTextError(message), kind_(kind) {}

  Kind kind_;
};

// The fixed message of a kind; for UnknownMember and UnknownNote the text around the value, for
// Storage empty.
std::string_view team_error_message(TeamError::Kind kind);

}  // namespace vesk::desktop::teams
