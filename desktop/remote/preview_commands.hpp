// The front-end commands of previews: start, list, stop, and open in a browser. They fail with a
// plain sentence (a JSON string), never with an error kind.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::remote {

void register_preview_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::remote
