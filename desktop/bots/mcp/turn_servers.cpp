#include "desktop/bots/mcp/turn_servers.hpp"

#include <algorithm>

#include "core/url/url.hpp"
#include "desktop/bots/mcp/fingerprint.hpp"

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

TurnRules turn_rules_of(const ApprovalRulesStore* store, const std::string& bot, bool ask) {
  if (ask || store == nullptr) return std::nullopt;
  auto read = store->rules_of_bot(bot);
  if (auto* found = std::get_if<BotApprovalRules>(&read)) return std::move(*found);
  return std::nullopt;
}

ApprovalRule rule_for_server(const TurnRules& rules, const std::string& server) {
  if (!rules) return {RuleMode::All, {}};
  auto found = rules->find(server);
  return found != rules->end() ? found->second : ApprovalRule{};
}

bool rule_protects_tool(const ApprovalRule& rule, std::string_view tool) {
  switch (rule.mode) {
    case RuleMode::None:
      return false;
    case RuleMode::All:
      return true;
    case RuleMode::Tools:
      return rule.tools.contains(std::string(tool));
  }
  return true;
}

namespace {

bool gateable_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace

TurnMcpSplit split_turn_mcp_servers(const json::Object& servers, const TurnRules& rules,
                                    bool gate) {
  std::vector<const json::Object::Entry*> sorted;
  for (const auto& entry : servers) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  TurnMcpSplit split;
  for (const auto* entry : sorted) {
    const auto& [name, config] = *entry;
    const ApprovalRule rule = rule_for_server(rules, name);
    if (rule.mode == RuleMode::None) {
      split.servers.emplace_back(name, config);
      split.open.push_back(name);
      continue;
    }
    if (!gate || !gateable_name(name)) {
      split.off.push_back(name);
      continue;
    }
    split.servers.emplace_back(name, config);
    TurnServer server;
    server.mode = rule.mode;
    server.tools = rule.tools;
    server.fingerprint = mcp_server_fingerprint(name, config);
    server.target = mcp_entry_target(config).value_or("");
    split.gated.emplace(name, std::move(server));
  }
  return split;
}

void add_actions_server(TurnServers& table, const std::string& bot) {
  TurnServer actions;
  actions.mode = RuleMode::All;
  actions.target = std::string(kActionsServerTarget);
  actions.fingerprint =
      mcp_server_fingerprint(kActionsServerName, json::Value(json::Object{{"bot", bot}}));
  table[std::string(kActionsServerName)] = std::move(actions);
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
