// The team commands that reach the terminals: dismissing a member ends its terminal, and the
// questions between members show what their targets' terminals show.
#include <optional>
#include <string>
#include <string_view>

#include "desktop/teams/member_queries.hpp"
#include "desktop/teams/team_additions.hpp"
#include "desktop/teams/team_command_bodies.hpp"
#include "desktop/teams/team_messages.hpp"
#include "desktop/terminal/terminal_manager.hpp"

namespace vesk::desktop::teams {

using ipc::AppError;
using ipc::IpcErrorKind;
using ipc::State;

void register_terminal_team_commands(ipc::CommandTable& table) {
  table.add("team_dismiss_member", {"app", "service", "terminals", "member_id"},
            " Removes a member and ends its terminal; answers the session it had.",
            [](ipc::AppHandle& app, State<TeamService> service,
               State<terminal::TerminalManager> terminals, std::string member_id) {
              return changing_body(app, [&] {
                std::optional<std::string> session = dismiss_member_locked(*service, member_id);
                if (session) {
                  // The member is gone either way; a terminal that cannot be closed stays.
                  try {
                    terminals->close_terminal_then_notify(*session);
                  } catch (const std::exception&) {
                  }
                }
                return session;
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
                throw AppError(IpcErrorKind::Orchestration, e.message());
              }
            });
}

}  // namespace vesk::desktop::teams
