#include "desktop/bots/conversations/thread_commands.hpp"

#include <string>

#include "desktop/bots/conversations/thread_views.hpp"

namespace vesk::desktop::bots {

using ipc::State;

void register_thread_commands(ipc::CommandTable& table) {
  table.add("bots_threads", {"chat", "id"},
            " Lists a bot's threads, most recently active first; a bot without one gets its first.",
            [](State<BotChat> chat, std::string id) { return list_bot_threads(*chat, id); });
  table.add("bots_thread_create", {"chat", "id"}, " Starts a new, untitled thread of a bot.",
            [](State<BotChat> chat, std::string id) { return create_bot_thread(*chat, id); });
  table.add("bots_thread_rename", {"chat", "id", "thread", "title"},
            " Gives a thread a title of up to 60 characters; a blank one clears it.",
            [](State<BotChat> chat, std::string id, std::string thread, std::string title) {
              return rename_bot_thread(*chat, id, thread, title);
            });
  table.add("bots_thread_delete", {"chat", "id", "thread"},
            " Removes a thread with its conversation, turns and pictures, unless it is answering.",
            [](State<BotChat> chat, std::string id, std::string thread) {
              delete_bot_thread(*chat, id, thread);
            });
}

}  // namespace vesk::desktop::bots
