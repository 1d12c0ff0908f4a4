// The front end's team commands: read the whole team, add, dismiss and edit members, notes and
// their links, and the read-only views of reported turns and of the questions between members.
// Bodies run on the blocking pool; a refused change writes nothing and sends no event, a
// successful one sends "team-changed".
#pragma once

#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::teams {

void register_team_commands(ipc::CommandTable& table);
void declare_team_events(ipc::EventRegistry& registry);

}  // namespace vesk::desktop::teams
