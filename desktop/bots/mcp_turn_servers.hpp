// What a bot turn tells the MCP approval gate: where each of the bot's servers is reached (never
// its secrets), the server table of the turn from the bot's mcp.json and the person's rules, and
// the registration that holds the table in the gate while the turn runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "desktop/bots/approval_rules_store.hpp"
#include "desktop/bots/mcp_entry.hpp"
#include "desktop/bots/mcp_gate.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kActionsServerName = "vesk-actions";
inline constexpr std::string_view kActionsServerTarget = "Vesk team and bot actions";

// A command server's command alone; an address's scheme, host and port (user, password, path,
// query and fragment dropped); empty for an address that does not parse.
std::string mcp_server_target(McpKind kind, std::string_view text);
// The target of one mcp.json entry; none when its kind cannot be told.
std::optional<std::string> mcp_entry_target(const core::json::Value& entry);

// The turn's table: in Ask mode every server needs approval; otherwise each server has its stored
// rule (none without one). Without a store, or with an unreadable rules file, every server needs
// approval. `with_actions` adds the program's own server, always approved call by call.
TurnServers turn_servers_of(const core::json::Object& servers, const std::string& bot,
                            const ApprovalRulesStore* rules, bool ask, bool with_actions);

// Holds a turn's table in the gate from its start to its end.
class TurnRegistration {
 public:
  TurnRegistration(std::shared_ptr<McpGate> gate, std::string turn_key, TurnServers servers);
  ~TurnRegistration();
  TurnRegistration(const TurnRegistration&) = delete;
  TurnRegistration& operator=(const TurnRegistration&) = delete;

 private:
  std::shared_ptr<McpGate> gate_;
  std::string turn_key_;
};

}  // namespace vesk::desktop::bots
