#include "desktop/bots/chat_commands.hpp"

#include "desktop/bots/bot_previews.hpp"
#include "desktop/bots/bots_root.hpp"

namespace vesk::desktop::bots {

using ipc::State;

void register_chat_commands(ipc::CommandTable& table) {
  table.add("bots_message_previews", {"bots"},
            " The latest message of each bot's own conversations, as one plain line.",
            [](State<BotsRoot> bots) { return bot_message_previews(bots->path); });
}

}  // namespace vesk::desktop::bots
