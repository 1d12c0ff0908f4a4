// The person's answer to a bot's access request in the chat: `bots_approve_access` applies what
// the request asks and lets the bot go on, `bots_deny_access` refuses it.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

void register_access_request_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
