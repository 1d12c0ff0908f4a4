#include "desktop/teams/team_commands.hpp"

#include <string_view>

#include "desktop/teams/team_command_bodies.hpp"

namespace vesk::desktop::teams {

ipc::IpcErrorKind ipc_kind(const TeamError& error) {
  const std::string_view kind = error.front_end_kind();
  if (kind == "teamNotFound") return ipc::IpcErrorKind::TeamNotFound;
  if (kind == "teamInvalid") return ipc::IpcErrorKind::TeamInvalid;
  if (kind == "teamRefused") return ipc::IpcErrorKind::TeamRefused;
  return ipc::IpcErrorKind::Storage;
}

void register_team_commands(ipc::CommandTable& table) {
  register_member_commands(table);
  register_terminal_team_commands(table);
  register_note_commands(table);
}

void declare_team_events(ipc::EventRegistry& registry) { registry.record<TeamChanged>(); }

}  // namespace vesk::desktop::teams
