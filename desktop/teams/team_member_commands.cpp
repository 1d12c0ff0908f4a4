// The team snapshot and the commands that add and edit members.
#include <optional>
#include <string>
#include <vector>

#include "desktop/teams/team_additions.hpp"
#include "desktop/teams/team_command_bodies.hpp"
#include "desktop/teams/team_edits.hpp"
#include "desktop/teams/team_messages.hpp"
#include "desktop/teams/team_rules.hpp"
#include "desktop/teams/team_snapshot.hpp"

namespace vesk::desktop::teams {

using ipc::State;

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

}  // namespace vesk::desktop::teams
