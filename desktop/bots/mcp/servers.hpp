// Reading a bot's MCP server list: the "mcpServers" object of the `mcp.json` in its folder, its
// entries unvalidated and in file order.
#pragma once

#include <string_view>

#include "core/json/value.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kMcpJson = "mcp.json";

// The servers by name, in file order: none when the file is missing or holds no "mcpServers"
// object. Throws BotError: InvalidMcpServers when the text is not JSON, FolderAccess for any other
// failure of the file system.
core::json::Object read_bot_mcp_servers(const HeldFolder& bot);

}  // namespace vesk::desktop::bots
