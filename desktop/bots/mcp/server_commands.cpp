#include "desktop/bots/mcp/server_commands.hpp"

#include <string>

#include "desktop/bots/mcp/server_list.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"

namespace vesk::desktop::bots {

using ipc::State;
using ipc::Window;

void register_mcp_server_commands(ipc::CommandTable& table) {
  table.add("bots_mcp_servers", {"window", "root", "id"},
            " The bot's MCP servers by name, without their secrets.",
            [](Window window, State<BotsRoot> root, std::string id) {
              require_mcp_window(window);
              return list_bot_mcp_servers(open_bot_folder(root->path, id));
            });
  table.add("bots_mcp_review", {"window", "root", "id", "config"},
            " What saving a pasted mcp.json text would add and replace, with its digest.",
            [](Window window, State<BotsRoot> root, std::string id, std::string config) {
              require_mcp_window(window);
              return review_mcp_config_text(open_bot_folder(root->path, id), config);
            });
  table.add("bots_mcp_add_reviewed", {"window", "root", "id", "config", "digest"},
            " Saves the reviewed text's servers when nothing it touches changed since.",
            [](Window window, State<BotsRoot> root, std::string id, std::string config,
               std::string digest) {
              require_mcp_window(window);
              return save_reviewed_mcp_config(open_bot_folder(root->path, id), config, digest);
            });
  table.add("bots_mcp_remove", {"window", "root", "id", "name"},
            " Removes one of the bot's MCP servers; answers the servers left.",
            [](Window window, State<BotsRoot> root, std::string id, std::string name) {
              require_mcp_window(window);
              return remove_bot_mcp_server(open_bot_folder(root->path, id), name);
            });
}

}  // namespace vesk::desktop::bots
