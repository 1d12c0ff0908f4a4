// The front end's commands of the bots screen: the list of bots, one bot's detail, creating a bot
// (a folder named after it, with a fresh execution-policy entry) and changing its profile or its
// instructions. Each fails with the BotError of the first failing step; none sends an event.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// Needs the state BotsRoot.
void register_catalogue_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
