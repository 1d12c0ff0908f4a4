// The commands of a team's notes and their links, and the read-only view of a reported turn's
// changes.
#include <optional>
#include <string>
#include <vector>

#include "core/turns/turn_records.hpp"
#include "desktop/teams/team_command_bodies.hpp"
#include "desktop/teams/team_messages.hpp"
#include "desktop/teams/team_notes.hpp"
#include "desktop/teams/team_rules.hpp"

namespace vesk::desktop::teams {

using ipc::AppError;
using ipc::IpcErrorKind;
using ipc::State;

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
}

}  // namespace vesk::desktop::teams
