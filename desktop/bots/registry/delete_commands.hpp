// The front end's commands of deleting a bot: `bots_delete_impact` (what the deletion would take
// with it) and `bots_delete`.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// `bots_delete_impact` does not look the id up among the bots: an id without team members or
// workers takes nothing. `bots_delete` sends "team-changed" when team members went with the bot.
void register_delete_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
