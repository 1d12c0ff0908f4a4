// The command of the model picker: the models a bot provider offers, read on a worker thread.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// Needs the state ConfigStore (whether ChatGPT plan use is on).
void register_claude_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
