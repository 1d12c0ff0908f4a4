// What a bot turn tells the MCP approval gate: where each of the bot's servers is reached (never
// its secrets), the server table of the turn from the bot's mcp.json and the person's rules, and
// the registration that holds the table in the gate while the turn runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "desktop/bots/mcp/approval_rules_store.hpp"
#include "desktop/bots/mcp/entry.hpp"
#include "desktop/bots/mcp/gate.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kActionsServerName = "vesk-actions";
inline constexpr std::string_view kActionsServerTarget = "Vesk team and bot actions";

// A command server's command alone; an address's scheme, host and port (user, password, path,
// query and fragment dropped); empty for an address that does not parse.
std::string mcp_server_target(McpKind kind, std::string_view text);
// The target of one mcp.json entry; none when its kind cannot be told.
std::optional<std::string> mcp_entry_target(const core::json::Value& entry);

// The approval rules of one turn: the bot's saved rules, or none when every server of the turn
// needs approval (Ask mode, no store, or a rules file that cannot be read).
using TurnRules = std::optional<BotApprovalRules>;
TurnRules turn_rules_of(const ApprovalRulesStore* store, const std::string& bot, bool ask);

// `All` when every server needs approval, else the server's saved rule, else `None`.
ApprovalRule rule_for_server(const TurnRules& rules, const std::string& server);
// `None` never protects a tool, `All` always, `Tools` exactly the tools it names.
bool rule_protects_tool(const ApprovalRule& rule, std::string_view tool);

// A bot's servers for one turn: a server without approval runs open; one that needs approval runs
// through the gate when there is a gate and its name is one the gate can match, else stays off.
struct TurnMcpSplit {
  std::vector<std::pair<std::string, core::json::Value>> servers;  // open and gated, by name
  std::vector<std::string> open;
  TurnServers gated;  // with their rule, fingerprint and target
  std::vector<std::string> off;
};
TurnMcpSplit split_turn_mcp_servers(const core::json::Object& servers, const TurnRules& rules,
                                    bool gate);

// Adds the program's own server, whose calls need approval one by one.
void add_actions_server(TurnServers& table, const std::string& bot);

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
