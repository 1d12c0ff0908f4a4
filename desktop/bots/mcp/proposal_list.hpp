// The bot's mcp.json as approved configuration proposals reach it: a proposed server is reviewed
// against the bot's list and added to it by the same steps as the details tab's.
#pragma once

#include "desktop/bots/conversations/config_proposal.hpp"

namespace vesk::desktop::bots {

const McpServerList& bot_mcp_json_list();

}  // namespace vesk::desktop::bots
