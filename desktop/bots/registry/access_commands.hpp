// The front end's commands of what a bot may do and what it set going: `bots_work` (its work
// items), `bots_workers` (the workers it started), `bots_revoke_access` (take a project back)
// and `bots_grants` (the projects it holds).
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// Bot ids are resolved with `existing_bot_folder` ("there is no bot with that id"), except by
// `bots_workers`, where an unknown id has no workers.
void register_access_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
