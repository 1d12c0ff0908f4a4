// The MCP tools of a turn: a bot's servers opened one after another within the turn's limits,
// their tools offered under exported names ("bot_mcp_<letters>_<hash>"), a call routed to its
// server and its result turned into redacted text. The probe of one server and the catalog's read
// of a hosted server use the same pieces.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "desktop/bots/mcp/entry.hpp"
#include "desktop/bots/mcp/session.hpp"

namespace vesk::desktop::bots {

struct McpToolRoute {
  std::string server;
  std::string fingerprint;  // of the server's entry when the tool was accepted
  std::string tool;         // its own name on the server
  McpSecrets secrets;       // the server's, for its results
};

// Everything a turn holds of its MCP servers; dropping it ends every session.
struct BotMcpTools {
  std::vector<json::Value> definitions;  // {"name", "description", "inputSchema"}
  std::map<std::string, McpToolRoute> routes;
  std::map<std::string, McpSession> sessions;
};

// Turn and server limits.
inline constexpr size_t kMcpServersTried = 16;
inline constexpr size_t kMcpToolsOffered = 64;
inline constexpr size_t kMcpSpecificationBudget = 196608;
inline constexpr std::chrono::seconds kMcpOpeningTime{16};
inline constexpr std::chrono::seconds kMcpServerTime{5};
inline constexpr std::chrono::seconds kMcpCallTime{25};

// The servers of a turn by name, each with its configuration.
using McpServerEntries = std::vector<std::pair<std::string, json::Value>>;

// "bot_mcp_" + the first 20 ASCII letters and digits of the tool's name + "_" + 20 hex digits of
// SHA-256(server, 0, tool).
std::string mcp_exported_name(std::string_view server, std::string_view tool);

// Never fails: a server that cannot be opened or listed offers nothing.
BotMcpTools open_bot_mcp_tools(const std::filesystem::path& folder, const McpServerEntries& servers,
                               const std::atomic<bool>& stop);
// The accepted tools (at most 64, over at most 8 pages), as the server sent them. Throws McpError.
std::vector<json::Value> list_mcp_tools(McpSession& session, const McpLimit& limit);

struct FoundMcpTool {
  std::string server;
  std::string tool;
  std::string fingerprint;
};
std::optional<FoundMcpTool> find_turn_mcp_tool(const BotMcpTools& tools, std::string_view exported);

// The tool's answer as text, or its failure text.
struct McpToolText {
  bool ok = false;
  std::string text;
};
McpToolText call_mcp_tool(BotMcpTools& tools, std::string_view exported, json::Value arguments,
                          const std::atomic<bool>& stop);
McpToolText mcp_tool_result_text(json::Value result, const McpSecrets& secrets);

// The names of the server's tools (those redaction leaves unchanged), or the failure text.
struct McpProbeOutcome {
  bool ok = false;
  std::vector<std::string> tools;
  std::string message;
};
McpProbeOutcome probe_mcp_server(const std::filesystem::path& folder, const json::Value& entry);
// For the quit: the probes that run end at their next poll slice, and later ones at once.
void stop_mcp_probes();

// The catalog's two hosted MCP servers (https, path /mcp), from its settings.
struct CatalogMcpAddresses {
  std::string linear;
  std::string sentry;
};
// One read-only tool of a hosted MCP server, called with the person's access token; `address`
// must be one of the catalog's two. Raising `stop` (when given) ends it at the next poll slice.
McpToolText connect_catalog_mcp(const std::filesystem::path& folder, std::string_view address,
                                const CatalogMcpAddresses& catalog, std::string_view access_token,
                                std::string_view tool, const json::Value& arguments,
                                const std::atomic<bool>* stop = nullptr);

}  // namespace vesk::desktop::bots
