#include "desktop/teams/team_error.hpp"

#include "core/error/whole_text.hpp"
#include "core/json/text.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::teams {

using Kind = TeamError::Kind;

std::string_view team_error_message(Kind kind) {
  switch (kind) {
    case Kind::UnknownMember: return "no member with id ";
    case Kind::InvalidRole: return "the role needs 1 to 40 characters";
    case Kind::TaskTooLong: return "the task and the done-when line need up to 2000 characters";
    case Kind::InvalidBotId: return "that is not a bot id";
    case Kind::InvalidWorktree: return "the worktree needs an absolute path with no .. steps";
    case Kind::InvalidSessionId: return "the session id needs 1 to 128 letters, digits, - or _";
    case Kind::HiddenNameCharacter:
      return core::text::kHiddenNameRefusal;
    case Kind::BotHasNoSession: return "a bot runs no terminal session";
    case Kind::UnknownBot: return "that bot does not exist";
    case Kind::ParentNotOrchestrator: return "only an orchestrator can have members under it";
    case Kind::OrchestratorHasMembers:
      return "a member with members under it cannot stop being an orchestrator";
    case Kind::BotStaysOrchestrator: return "a bot only orchestrates, so it stays an orchestrator";
    case Kind::BotUnderOrchestrator:
      return "a bot only orchestrates, so it is never under an orchestrator";
    case Kind::ParentCycle: return "an orchestrator cannot answer to one of its own members";
    case Kind::SelfReference: return "a member cannot be its own orchestrator or pair with itself";
    case Kind::DifferentWorktrees:
      return "members of different worktrees cannot be linked or answer to each other";
    case Kind::BotRoleFixed:
      return "a bot keeps its name as its role, so only agents take a new role";
    case Kind::BotAlreadyInTeam: return "that bot is already in this worktree's team";
    case Kind::BotPair: return "two bots do not talk to each other";
    case Kind::PairExists: return "these two members already talk";
    case Kind::PairThroughTree: return "an orchestrator and its member already talk through the tree";
    case Kind::NoTaskWithoutOrchestrator: return "a member with no orchestrator has no task";
    case Kind::SessionTaken: return "that terminal already belongs to a member of a team";
    case Kind::DependencyCycle:
      return "a task cannot wait for itself, or for a task that waits for it";
    case Kind::DependencyOtherWorktree: return "a task can only wait for tasks of its own worktree";
    case Kind::InvalidKey: return "a member's key needs 1 to 60 characters";
    case Kind::DuplicateKey: return "two members of the batch have the same key";
    case Kind::NotQuestionOrAnswer: return "only a question or an answer goes between two members";
    case Kind::InvalidMessageText:
      return "a question or an answer needs a text of 1 to 8000 characters";
    case Kind::TaskStarted: return "the task already started, so what it waits for cannot change";
    case Kind::InvalidRolePrompt: return "a role prompt needs 1 to 4000 characters";
    case Kind::InvalidNote:
      return "a note name needs 1 to 60 characters and its text up to 20000";
    case Kind::UnknownNote: return "no note named ";
    case Kind::ReplaceNotUnique: return "the text to replace must appear exactly once in the note";
    case Kind::Storage: return "";
  }
  return "";
}

TeamError TeamError::of(Kind kind) {
  return TeamError(kind, std::string(team_error_message(kind)));
}

TeamError TeamError::unknown_member(std::string_view id) {
  return TeamError(Kind::UnknownMember, "no member with id " + core::json::text::shown_value(id));
}

TeamError TeamError::unknown_note(std::string_view name) {
  return TeamError(Kind::UnknownNote,
                   "no note named " + core::json::text::shown_value(name) + " in this team");
}

TeamError TeamError::storage(const persistence::AppDatabaseError& cause) {
  return TeamError(Kind::Storage, core::error_message(cause));
}

std::string_view TeamError::front_end_kind() const {
  switch (kind_) {
    case Kind::UnknownMember: return "teamNotFound";
    case Kind::InvalidRole:
    case Kind::TaskTooLong:
    case Kind::InvalidBotId:
    case Kind::InvalidWorktree:
    case Kind::InvalidSessionId:
    case Kind::HiddenNameCharacter:
      return "teamInvalid";
    case Kind::Storage: return "storage";
    default: return "teamRefused";
  }
}

}  // namespace vesk::desktop::teams
