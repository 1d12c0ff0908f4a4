// The front-end commands of the saved hosts and checkouts and of host setup. They fail with a
// plain sentence (a JSON string), never with an error kind.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::remote {

void register_registry_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::remote
