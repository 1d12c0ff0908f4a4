// The prompt-file commands of the front end: `write_agent_prompt` writes a prompt file on this
// computer; `prepare_agent_prompt` writes one where an agent started in the worktree can read it.
#pragma once

#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/remote/server_connection_error.hpp"

namespace vesk::desktop::agents {

void register_prompt_commands(ipc::CommandTable& table);

// A failed `preparePrompt` call to a host: its text, kind `changeRefused` when the host refused
// the change, `internal` for every other failure.
ipc::AppError prompt_call_error(const remote::ServerConnectionError& error);

}  // namespace vesk::desktop::agents
