// The front end's commands of a bot's own chat: its threads, turns, conversation reads, pictures,
// message previews and replies kept as reports. Bodies run on the blocking pool.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

void register_chat_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
