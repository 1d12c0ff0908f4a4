// The front-end commands of SSH consoles (a host's login shell, the interactive tool install),
// and the listening ports of a remote worktree. Like every remote command they fail with a plain
// sentence (a JSON string), never with an error kind.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::remote {

void register_remote_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::remote
