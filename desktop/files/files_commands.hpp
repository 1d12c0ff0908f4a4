// The file browser's commands on one worktree: list, read, write, image, create, rename, delete,
// search, and revealing a path in the system's file manager.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::files {

void register_files_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::files
