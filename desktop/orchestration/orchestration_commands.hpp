// The front end's commands over the orchestration service: the progress of the workers a bot's
// thread started.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::orchestration {

void register_orchestration_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::orchestration
