// The pull-request commands: each names a worktree and runs its pull-request operation there
// (through gh on this machine for a local worktree).
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::pull_request {

void register_pull_request_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::pull_request
