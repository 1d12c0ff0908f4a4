// What the team commands share: team errors answered as the front end's errors of their kind,
// "team-changed" after a change that succeeded, and the registration of each group of commands.
#pragma once

#include <type_traits>

#include "desktop/ipc/ipc_error.hpp"
#include "desktop/ipc/command_table.hpp"
#include "desktop/teams/team_error.hpp"
#include "desktop/teams/team_events.hpp"

namespace vesk::desktop::teams {

ipc::IpcErrorKind ipc_kind(const TeamError& error);

// Runs a body with its team errors answered as the front end's errors of their kind.
template <class Body>
auto team_body(Body body) {
  try {
    return body();
  } catch (const TeamError& e) {
    throw ipc::AppError(ipc_kind(e), e.message());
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

// The snapshot, new members and the member edits.
void register_member_commands(ipc::CommandTable& table);
// The notes and their links, and the changes of a reported turn.
void register_note_commands(ipc::CommandTable& table);
// Dismissing a member with its terminal, and the questions between members.
void register_terminal_team_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::teams
