#include "desktop/bots/engines/bridge.hpp"

#include <exception>

#include "core/error/whole_text.hpp"
#include "desktop/bots/engines/skill_tools.hpp"
#include "desktop/bots/mcp/fingerprint.hpp"
#include "desktop/bots/mcp/servers.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/record.hpp"
#include "desktop/bots/tools/catalogue.hpp"
#include "desktop/bots/tools/trigger_tools.hpp"
#include "desktop/orchestration/work_origin.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

namespace {

ChatGptToolAnswer refusal(std::string_view text) {
  return {false, std::string(text)};
}

json::Value gate_input(std::string tool_name, const json::Value& arguments) {
  json::Object input;
  input.append_new("tool_name", json::Value(std::move(tool_name)));
  input.append_new("tool_input", arguments);
  return json::Value(std::move(input));
}

bool triggered_key(const std::string& turn_key) {
  const auto origin = orchestration::parse_work_origin(turn_key);
  return origin && !origin->channel &&
         orchestration::is_auto_conversation_id(origin->conversation_id);
}

bool lists_tool(const json::Array& tools, const std::string& name) {
  for (const json::Value& tool : tools) {
    const json::Value* listed = tool.is_object() ? tool.as_object().find("name") : nullptr;
    if (listed != nullptr && listed->is_string() && listed->as_string() == name) return true;
  }
  return false;
}

// The texts of a tool result's text items, one line each.
ChatGptToolAnswer answer_of_result(const json::Value& result) {
  ChatGptToolAnswer answer;
  const json::Value* content = result.is_object() ? result.as_object().find("content") : nullptr;
  if (content != nullptr && content->is_array()) {
    bool first = true;
    for (const json::Value& item : content->as_array()) {
      if (!item.is_object()) continue;
      const json::Value* type = item.as_object().find("type");
      const json::Value* text = item.as_object().find("text");
      if (type == nullptr || !type->is_string() || type->as_string() != "text" || text == nullptr ||
          !text->is_string()) {
        continue;
      }
      if (!first) answer.text += '\n';
      answer.text += text->as_string();
      first = false;
    }
  }
  const json::Value* error = result.is_object() ? result.as_object().find("isError") : nullptr;
  answer.ok = !(error != nullptr && error->is_bool() && error->as_bool());
  return answer;
}

ChatGptToolAnswer run_mcp_tool(const TurnToolContext& context, const FoundMcpTool& found,
                               const std::string& name, const json::Value& arguments,
                               const BotSettings& settings) {
  json::Object servers;
  try {
    servers = read_bot_mcp_servers(context.bot);
  } catch (const std::exception&) {
    return refusal(kMcpSettingsUnreadable);
  }
  const json::Value* entry = servers.find(found.server);
  if (entry == nullptr || !mcp_server_unchanged(found.server, *entry, found.fingerprint)) {
    return refusal(kMcpConnectionChanged);
  }
  const bool before =
      rule_protects_tool(rule_for_server(context.rules_at_start, found.server), found.tool);
  const bool now = rule_protects_tool(
      rule_for_server(current_mcp_rules(*context.bridge, context.bot_id,
                                        settings.approval_mode == ApprovalMode::Ask),
                      found.server),
      found.tool);
  if (now && !before) return refusal(kApprovalPolicyChanged);
  if (before || now) {
    if (auto refused = bridge_mcp_call(*context.bridge, context.turn_key, found.server, found.tool,
                                       arguments)) {
      return {false, std::move(*refused)};
    }
  }
  McpToolText answer = call_mcp_tool(context.mcp, name, arguments, context.stop);
  return {answer.ok, std::move(answer.text)};
}

ChatGptToolAnswer handle_call(const TurnToolContext& context, const std::string& name,
                              const json::Value& arguments) {
  if (context.stop.load() || !context.plan_usage_on || !context.plan_usage_on()) {
    return refusal(kTurnNoLongerActive);
  }
  BotSettings settings;
  try {
    settings = read_bot_json_in(context.bot);
  } catch (const std::exception&) {
    return refusal(kBotSettingsUnreadable);
  }
  if (settings.provider != "chatgpt") return refusal(kProviderChangedDuringTurn);
  if (context.bridge == nullptr) return refusal(kVeskToolsUnavailable);
  if (!context.triggered && is_skill_tool_name(name)) {
    if (!arguments.is_object()) return refusal(kFunctionNotAvailable);
    return run_skill_tool(context.bot, name, arguments.as_object());
  }
  if (auto found = find_turn_mcp_tool(context.mcp, name)) {
    return run_mcp_tool(context, *found, name, arguments, settings);
  }
  const bool gated = settings.approval_mode == ApprovalMode::Ask || context.asked_at_start;
  return bridge_tool_call(*context.bridge, context.turn_key, name, arguments, gated);
}

}  // namespace

json::Array bridge_tool_list(bool triggered) {
  if (triggered) return trigger_tool_schemas();
  return build_bot_tools(program_tool_catalogue());
}

ChatGptToolAnswer handle_turn_tool_call(const TurnToolContext& context, const std::string& name,
                                        const json::Value& arguments) {
  try {
    return handle_call(context, name, arguments);
  } catch (const std::exception& error) {
    return {false, core::error_message(error)};
  }
}

ChatGptToolAnswer bridge_tool_call(const BotBridge& bridge, const std::string& turn_key,
                                   const std::string& tool, const json::Value& arguments,
                                   bool gated) {
  if (!arguments.is_object() || !lists_tool(bridge_tool_list(triggered_key(turn_key)), tool)) {
    return refusal(kFunctionNotAvailable);
  }
  if (gated) {
    if (!bridge.gate) return refusal(kGateNoTurn);
    const core::agents::GateDecision decision = bridge.gate->decide(
        turn_key, gate_input("mcp__" + std::string(kActionsServerName) + "__" + tool, arguments));
    if (!decision.allow) return {false, decision.reason};
  }
  if (!bridge.hub || !bridge.hub->shared) return refusal(kToolSessionUnavailable);
  auto result = bridge.hub->shared->call_tool(turn_key, "", tool, arguments);
  if (std::holds_alternative<core::agents::HubRefusal>(result)) {
    return refusal(kToolSessionUnavailable);
  }
  return answer_of_result(std::get<json::Value>(result));
}

std::optional<std::string> bridge_mcp_call(const BotBridge& bridge, const std::string& turn_key,
                                           const std::string& server, const std::string& tool,
                                           const json::Value& arguments) {
  if (!bridge.gate) return std::string(kGateNoTurn);
  const core::agents::GateDecision decision =
      bridge.gate->decide(turn_key, gate_input("mcp__" + server + "__" + tool, arguments));
  if (decision.allow) return std::nullopt;
  return decision.reason;
}

TurnRules current_mcp_rules(const BotBridge& bridge, const std::string& bot, bool ask) {
  return turn_rules_of(bridge.rules.get(), bot, ask);
}

bool mcp_server_unchanged(const std::string& name, const json::Value& entry,
                          std::string_view fingerprint) {
  return mcp_server_fingerprint(name, entry) == fingerprint;
}

bool is_skill_tool_name(std::string_view name) {
  return name == "bot_skill_list" || name == "bot_skill_read";
}

}  // namespace vesk::desktop::bots
