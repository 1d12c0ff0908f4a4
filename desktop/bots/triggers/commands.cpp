#include "desktop/bots/triggers/commands.hpp"

#include <string>

#include "desktop/bots/connections/trigger_request.hpp"
#include "desktop/bots/triggers/listing.hpp"
#include "desktop/bots/triggers/rules.hpp"
#include "desktop/bots/triggers/store.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

using ipc::State;
using ipc::Window;

void register_trigger_commands(ipc::CommandTable& table) {
  table.add(
      "bots_triggers", {"window", "state", "bot_id", "request"},
      " Lists, saves, enables or removes the bot's trigger rules; answers its rules, the"
      " connections they can listen to and the recent runs.",
      [](Window window, State<TriggerStore> state, std::string bot_id, TriggerRequest request) {
        if (window.label != "main") {
          throw ipc::AppError::change_refused("Open the bot in Vesk to manage its triggers.");
        }
        return apply_trigger_request(*state, bot_id, request);
      });
}

}  // namespace vesk::desktop::bots
