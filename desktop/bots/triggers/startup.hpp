// The start-up step of bot triggers: the trigger store over the bots root and the connections,
// the webhook receiver it starts on demand, and the runtime, whose runner thread starts here and
// which executes the tool calls of automatic conversations. At quit the runner and its turn stop
// and are joined.
#pragma once

#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::bots {

// Run once the bot chat, the connections and the agent tool router exist; without a bots root or
// chat it does nothing.
void start_bot_triggers(ipc::AppHandle& app);
// Stops the runtime and joins its threads; before the chat shuts down.
void stop_bot_triggers(ipc::AppHandle& app);

}  // namespace vesk::desktop::bots
