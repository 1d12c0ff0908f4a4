// The prompt-file commands of the front end: `write_agent_prompt` writes a prompt file on this
// computer; `prepare_agent_prompt` writes one where an agent started in the worktree can read it.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::agents {

void register_prompt_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::agents
