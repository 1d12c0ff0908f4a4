#include "desktop/teams/team_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/turns/turn_records.hpp"
#include "desktop/teams/member_queries.hpp"
#include "desktop/teams/team_additions.hpp"
#include "desktop/teams/team_edits.hpp"
#include "desktop/teams/team_events.hpp"
#include "desktop/teams/team_messages.hpp"
#include "desktop/teams/team_notes.hpp"
#include "desktop/teams/team_rules.hpp"
#include "desktop/teams/team_snapshot.hpp"
#include "desktop/terminal/terminal_manager.hpp"

namespace vesk::desktop::teams {
namespace {

using ipc::AppError;
using ipc::IpcErrorKind;
using ipc::State;

IpcErrorKind ipc_kind(const TeamError& error) {
  const std::string_view kind = error.front_end_kind();
  if (kind == "teamNotFound") return IpcErrorKind::TeamNotFound;
  if (kind == "teamInvalid") return IpcErrorKind::TeamInvalid;
  if (kind == "teamRefused") return IpcErrorKind::TeamRefused;
  return IpcErrorKind::Storage;
}

// Runs a body with its team errors answered as the front end's errors of their kind.
template <class Body>
auto team_body(Body body) {
  try {
    return body();
  } catch (const TeamError& e) {
    throw AppError(ipc_kind(e), e.what());
  }
}

// A body of a command that changes the team: "team-changed" follows its success.
template <class Body>
auto changing_body(ipc::AppHandle& app, Body body) {
  if constexpr (std::is_void_v<decltype(body())>) {
    team_body(body);
    emit_team_changed(app);
  } else {
    auto result = team_body(body);
    emit_team_changed(app);
    return result;
  }
}

void register_member_commands(ipc::CommandTable& table) {
  table.add("team_snapshot", {"service"},
            " Every worktree's team: members with their newest message and worker state, lines, "
            "notes and note links.",
            [](State<TeamService> service) {
              return team_body([&] {
                TeamSnapshot snapshot = load_team_snapshot(*service);
                service->fill_worker_states(snapshot.members);
                return snapshot;
              });
            });
  table.add("team_add_member", {"app", "service", "member"}, " Adds one member to a team.",
            [](ipc::AppHandle& app, State<TeamService> service, NewTeamMember member) {
              return changing_body(app, [&] { return add_team_member(*service, member); });
            });
  table.add("team_dismiss_member", {"app", "service", "terminals", "member_id"},
            " Removes a member and ends its terminal; answers the session it had.",
            [](ipc::AppHandle& app, State<TeamService> service,
               State<terminal::TerminalManager> terminals, std::string member_id) {
              return changing_body(app, [&] {
                std::optional<std::string> session = dismiss_member_locked(*service, member_id);
                if (session) {
                  // The member is gone either way; a terminal that cannot be closed stays.
                  try {
                    terminals->close_terminal_session(*session);
                  } catch (const std::exception&) {
                  }
                }
                return session;
              });
            });
  table.add("team_set_parent", {"app", "service", "member_id", "parent_id"}, "",
            [](ipc::AppHandle& app, State<TeamService> service, std::string member_id,
               std::optional<std::string> parent_id) {
              changing_body(app, [&] { set_parent(*service, member_id, parent_id); });
            });
  table.add("team_set_orchestrator", {"app", "service", "member_id", "orchestrator"}, "",
            [](ipc::AppHandle& app, State<TeamService> service, std::string member_id,
               bool orchestrator) {
              changing_body(app, [&] { set_orchestrator(*service, member_id, orchestrator); });
            });
  table.add("team_set_role", {"app", "service", "member_id", "role"}, "",
            [](ipc::AppHandle& app, State<TeamService> service, std::string member_id,
               std::string role) {
              changing_body(app, [&] { set_role(*service, member_id, role); });
            });
  table.add("team_set_task", {"app", "service", "member_id", "task", "acceptance"}, "",
            [](ipc::AppHandle& app, State<TeamService> service, std::string member_id,
               std::string task, std::string acceptance) {
              changing_body(app, [&] { set_task(*service, member_id, task, acceptance); });
            });
  table.add("team_set_dependencies", {"app", "service", "member_id", "depends_on"}, "",
            [](ipc::AppHandle& app, State<TeamService> service, std::string member_id,
               std::vector<std::string> depends_on) {
              changing_body(app, [&] { set_dependencies(*service, member_id, depends_on); });
            });
  table.add("team_set_linked", {"app", "service", "a", "b", "linked"}, "",
            [](ipc::AppHandle& app, State<TeamService> service, std::string a, std::string b,
               bool linked) { changing_body(app, [&] { set_linked(*service, a, b, linked); }); });
  table.add("team_set_expanded", {"app", "service", "member_id", "expanded"}, "",
            [](ipc::AppHandle& app, State<TeamService> service, std::string member_id,
               bool expanded) {
              changing_body(app, [&] { set_expanded(*service, member_id, expanded); });
            });
}

void register_note_commands(ipc::CommandTable& table) {
  table.add("team_note_save", {"app", "service", "worktree", "name", "expected", "content"},
            " Saves a note when it still holds `expected` (null: when it does not exist yet); "
            "answers whether it saved.",
            [](ipc::AppHandle& app, State<TeamService> service, std::string worktree,
               std::string name, std::optional<std::string> expected, std::string content) {
              return changing_body(app, [&] {
                return save_note_if_unchanged(*service, worktree, name, expected, content);
              });
            });
  table.add("team_note_delete", {"app", "service", "worktree", "name"}, "",
            [](ipc::AppHandle& app, State<TeamService> service, std::string worktree,
               std::string name) {
              changing_body(app, [&] {
                auto team_lock = service->lock_team();
                if (!delete_team_note(service->database(), worktree, name)) {
                  throw TeamError::unknown_note(name);
                }
              });
            });
  table.add("team_note_link", {"app", "service", "worktree", "name", "member_id"}, "",
            [](ipc::AppHandle& app, State<TeamService> service, std::string worktree,
               std::string name, std::string member_id) {
              changing_body(app, [&] {
                auto team_lock = service->lock_team();
                std::vector<TeamMember> members = load_team_members(service->database());
                const TeamMember& member = require_member(members, member_id);
                if (member.worktree != worktree) {
                  throw TeamError::of(TeamError::Kind::DifferentWorktrees);
                }
                if (!read_team_note(service->database(), worktree, name)) {
                  throw TeamError::unknown_note(name);
                }
                link_note_member(service->database(), worktree, name, member_id);
              });
            });
  table.add("team_note_unlink", {"app", "service", "worktree", "name", "member_id"}, "",
            [](ipc::AppHandle& app, State<TeamService> service, std::string worktree,
               std::string name, std::string member_id) {
              changing_body(app, [&] {
                auto team_lock = service->lock_team();
                unlink_note_member(service->database(), worktree, name, member_id);
              });
            });
}

void register_view_commands(ipc::CommandTable& table) {
  table.add("team_turn_changes", {"service", "message_id"},
            " The files changed in the turn behind a report; null when none were kept.",
            [](State<TeamService> service, std::string message_id) {
              return team_body([&]() -> std::optional<core::turns::TurnChanges> {
                std::optional<std::string> text = read_turn_changes(service->database(), message_id);
                if (!text) return std::nullopt;
                try {
                  return core::json::from_str<core::turns::TurnChanges>(*text);
                } catch (const core::json::Error&) {
                  return std::nullopt;
                }
              });
            });
  table.add("team_queries", {"service", "terminals", "worktree"},
            " The questions between the members of a worktree's team, oldest first.",
            [](State<TeamService> service, State<terminal::TerminalManager> terminals,
               std::string worktree) {
              SessionStatus status =
                  [&](std::string_view id) -> std::optional<core::agents::AgentStatus> {
                try {
                  return terminals->terminal_info_by_id(std::string(id)).agent_status;
                } catch (const std::exception&) {
                  return std::nullopt;
                }
              };
              try {
                return member_queries(*service, worktree, status);
              } catch (const TeamError& e) {
                throw AppError(IpcErrorKind::Orchestration, e.what());
              }
            });
}

}  // namespace

void register_team_commands(ipc::CommandTable& table) {
  register_member_commands(table);
  register_note_commands(table);
  register_view_commands(table);
}

void declare_team_events(ipc::EventRegistry& registry) { registry.record<TeamChanged>(); }

}  // namespace vesk::desktop::teams
