// The front end's skill commands of a bot: list, review, install, enable or disable, inspect and
// remove. The three that widen what a bot may do (install, add, enable or disable) answer only
// the main window. None sends an event: the screen refreshes from the returned list.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

void register_skill_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
