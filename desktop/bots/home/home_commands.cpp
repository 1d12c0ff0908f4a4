#include "desktop/bots/home/home_commands.hpp"

#include <string>

#include "desktop/bots/home/home.hpp"
#include "desktop/bots/registry/root.hpp"

namespace vesk::desktop::bots {
using ipc::State;

void register_home_commands(ipc::CommandTable& table) {
  table.add("bots_home_list", {"bots", "id"}, " Lists a bot's memory topics and reports.",
            [](State<BotsRoot> bots, std::string id) {
              return with_home_failures([&] { return list_home_documents(bots->path, id); });
            });
  table.add("bots_home_read", {"bots", "id", "file"}, " Reads one document of a bot's folder.",
            [](State<BotsRoot> bots, std::string id, BotHomeFile file) {
              return with_home_failures([&] { return read_home_document(bots->path, id, file); });
            });
  table.add("bots_home_save", {"bots", "id", "file", "expected", "text"},
            " Saves a document of a bot's folder when `expected` is still its revision on disk.",
            [](State<BotsRoot> bots, std::string id, BotHomeFile file, std::string expected,
               std::string text) {
              return with_home_failures(
                  [&] { return save_home_document(bots->path, id, file, expected, text); });
            });
}

}  // namespace vesk::desktop::bots
