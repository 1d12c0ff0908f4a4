#include "desktop/bots/mcp_turn_servers.hpp"

#include "core/url/url.hpp"
#include "desktop/bots/mcp_fingerprint.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;
using core::agent_forms::RuleMode;

std::string mcp_server_target(McpKind kind, std::string_view text) {
  if (kind == McpKind::Command) return std::string(text);
  const auto url = core::url::parse_url(text);
  if (!url) return {};
  std::string target = url->scheme + "://" + url->hostname();
  if (url->port) target += ":" + std::to_string(*url->port);
  while (target.ends_with('/')) target.pop_back();
  return target;
}

std::optional<std::string> mcp_entry_target(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto kind = mcp_server_type_of(entry);
  if (!kind) return std::nullopt;
  return mcp_server_target(kind->first, kind->second);
}

TurnServers turn_servers_of(const json::Object& servers, const std::string& bot,
                            const ApprovalRulesStore* rules, bool ask, bool with_actions) {
  std::optional<BotApprovalRules> stored;
  if (!ask && rules != nullptr) {
    auto read = rules->rules_of_bot(bot);
    if (auto* found = std::get_if<BotApprovalRules>(&read)) stored = std::move(*found);
  }
  TurnServers table;
  for (const auto& [name, entry] : servers) {
    TurnServer server;
    server.fingerprint = mcp_server_fingerprint(name, entry);
    server.target = mcp_entry_target(entry).value_or("");
    if (!stored) {
      server.mode = RuleMode::All;
    } else if (auto rule = stored->find(name); rule != stored->end()) {
      server.mode = rule->second.mode;
      server.tools = rule->second.tools;
    }
    table[name] = std::move(server);
  }
  if (with_actions) {
    TurnServer actions;
    actions.mode = RuleMode::All;
    actions.target = std::string(kActionsServerTarget);
    actions.fingerprint =
        mcp_server_fingerprint(kActionsServerName, json::Value(json::Object{{"bot", bot}}));
    table[std::string(kActionsServerName)] = std::move(actions);
  }
  return table;
}

TurnRegistration::TurnRegistration(std::shared_ptr<McpGate> gate, std::string turn_key,
                                   TurnServers servers)
    : gate_(std::move(gate)), turn_key_(std::move(turn_key)) {
  gate_->register_turn(turn_key_, std::move(servers));
}

TurnRegistration::~TurnRegistration() {
  gate_->release_turn(turn_key_);
}

}  // namespace vesk::desktop::bots
