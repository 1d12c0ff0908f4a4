#include "desktop/bots/home/memory_commands.hpp"

#include <string>

#include "desktop/bots/home/memory.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"

namespace vesk::desktop::bots {

void register_memory_commands(ipc::CommandTable& table) {
  table.add("bots_memory", {"root", "id"}, "", [](ipc::State<BotsRoot> root, std::string id) {
    return memory_view(open_bot_folder(root->path, id));
  });
  table.add("bots_memory_save", {"root", "id", "text"}, "",
            [](ipc::State<BotsRoot> root, std::string id, std::string text) {
              return save_memory_text(open_bot_folder(root->path, id), text);
            });
}

}  // namespace vesk::desktop::bots
