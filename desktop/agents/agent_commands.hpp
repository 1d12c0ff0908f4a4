// The agent commands of the front end whose bodies live here: `agent_presets` and
// `agent_launch_line`.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::agents {

void register_agent_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::agents
