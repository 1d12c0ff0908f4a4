// Changing a bot's MCP server list (its mcp.json) from the details tab and from approved
// configuration requests: the listing without secrets, a review of a pasted configuration and
// the save of exactly what was reviewed, one server added or removed. One lock serializes every
// change of any bot's mcp.json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/mcp/entry.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

// clang-format off
VESK_JSON_UNIT_ENUM(McpKind, .module("vesk_ide_lib::bots::mcp_servers")
    .variants(VESK_UNIT(Command), VESK_UNIT(Url)))
// clang-format on

struct BotMcpServer {
  std::string name;
  McpKind kind = McpKind::Command;
  std::string target;
};
// clang-format off
VESK_JSON_RECORD(BotMcpServer, .module("vesk_ide_lib::bots::mcp_servers")
    .fields(VESK_FIELD(name), VESK_FIELD(kind), VESK_FIELD(target)))
// clang-format on

struct BotMcpReview {
  std::vector<BotMcpServer> servers;
  std::vector<std::string> replacing;
  std::string digest;
};
// clang-format off
VESK_JSON_RECORD(BotMcpReview, .module("vesk_ide_lib::bots::mcp_servers")
    .fields(VESK_FIELD(servers), VESK_FIELD(replacing), VESK_FIELD(digest)))
// clang-format on

inline constexpr size_t kMaxBotMcpServers = 16;
inline constexpr size_t kMaxMcpConfigBytes = 16384;

// Sorted by name.
std::vector<BotMcpServer> list_bot_mcp_servers(const HeldFolder& bot);
// The validated "mcpServers" of a pasted configuration; BotError InvalidMcpServers otherwise.
core::json::Object parse_mcp_config_text(std::string_view text);
BotMcpReview review_mcp_config_text(const HeldFolder& bot, std::string_view text);
// Saves the text only when its review now still has `digest`.
std::vector<BotMcpServer> save_reviewed_mcp_config(const HeldFolder& bot, std::string_view text,
                                                   std::string_view digest);
// Whether the server could be added now (an equal entry under the name is accepted).
void review_bot_mcp_config(const HeldFolder& bot, std::string_view name,
                           const core::json::Value& entry);
void add_bot_mcp_server(const HeldFolder& bot, std::string_view name,
                        const core::json::Value& entry);
// The last server of the file moves into the removed one's place.
std::vector<BotMcpServer> remove_bot_mcp_server(const HeldFolder& bot, std::string_view name);

}  // namespace vesk::desktop::bots
