#include "desktop/bots/mcp/commands.hpp"

#include <string>

#include "desktop/bots/mcp/servers.hpp"
#include "desktop/bots/mcp/tools.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

using ipc::State;
using ipc::Window;

void require_mcp_window(const Window& window) {
  if (window.label != "main") {
    throw ipc::AppError::change_refused("Open the bot in Vesk to manage its MCP servers.");
  }
}

void register_mcp_commands(ipc::CommandTable& table) {
  table.add(
      "bots_mcp_probe", {"window", "root", "id", "name"},
      " Starts one of the bot's MCP servers, lists its tools and ends it again.",
      [](Window window, State<BotsRoot> root, std::string id, std::string name) -> BotMcpProbe {
        require_mcp_window(window);
        const HeldFolder bot = open_bot_folder(root->path, id);
        const core::json::Object servers = read_bot_mcp_servers(bot);
        const core::json::Value* entry = servers.find(name);
        if (entry == nullptr) throw BotError(BotError::Kind::McpServerNotFound);
        McpProbeOutcome outcome = probe_mcp_server(bot.path(), *entry);
        if (outcome.ok) return mcp_probe::Connected{std::move(outcome.tools)};
        return mcp_probe::Failed{std::move(outcome.message)};
      });
}

}  // namespace vesk::desktop::bots
