// The git commands on one worktree: a changed file's two sides, staging, unstaging, discarding,
// committing and the last commit message, drafting a message, the branch against its upstream,
// fetch, pull, push and force push, and the history with one commit's files. None sends an event:
// the change tracker reports the new state.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::changes {

void register_changes_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::changes
