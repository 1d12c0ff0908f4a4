// The start-up step that hands the bots' `bot_*` tool calls from the agent tool router to the
// bot tool executor, over the app's bots root and bot command table.
#pragma once

#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::bots {

// Run once the router is registered; without a router or bots root it does nothing.
void connect_bot_tool_executor(ipc::AppHandle& app);

}  // namespace vesk::desktop::bots
