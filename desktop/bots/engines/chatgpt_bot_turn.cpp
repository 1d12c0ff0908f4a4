#include "desktop/bots/engines/chatgpt_bot_turn.hpp"

#include <optional>

#include "desktop/bots/conversations/prompts.hpp"
#include "desktop/bots/engines/skill_tools.hpp"
#include "desktop/bots/mcp/servers.hpp"
#include "desktop/orchestration/work_origin.hpp"

namespace vesk::desktop::bots {
namespace {

EngineReply unavailable() {
  return {std::string(kChatGptUnavailable), false, false};
}

// A definition in the form tools are listed to the turn ({name, description, inputSchema}): the
// trigger tools carry their schema as "parameters".
json::Value as_listed_tool(json::Value tool) {
  if (!tool.is_object() || tool.as_object().contains("inputSchema")) return tool;
  const json::Value* parameters = tool.as_object().find("parameters");
  if (parameters == nullptr) return tool;
  json::Object listed;
  for (const auto& [key, value] : tool.as_object()) {
    listed.append_new(key == "parameters" ? "inputSchema" : key, value);
  }
  return json::Value(std::move(listed));
}

}  // namespace

EngineReply run_chatgpt_bot_turn(const ChatGptBots* bots, const BotBridge* bridge,
                                 const ChatGptBotTurn& turn) {
  if (bots == nullptr) return unavailable();
  // A signed-out account is told so before any of the bot's servers is started.
  auto credentials = bots->engine.account->ensure_credentials();
  if (auto* failure = std::get_if<ChatGptCredentialFailure>(&credentials)) {
    return {failure->message, false, false};
  }
  const bool automation = turn.automation_prompt.has_value();
  const auto origin = orchestration::parse_work_origin(turn.origin_key);
  const std::string bot_id = origin ? origin->bot_id : std::string();
  const bool ask = turn.settings.approval_mode == ApprovalMode::Ask;
  const auto plan_usage_on = [account = bots->engine.account] {
    return account && account->plan_usage_enabled();
  };

  // Outside servers run only in chat turns that can reach the program's tools.
  json::Object servers;
  if (!automation && bridge != nullptr && plan_usage_on()) servers = read_bot_mcp_servers(turn.bot);
  const TurnRules rules = turn_rules_of(bridge ? bridge->rules.get() : nullptr, bot_id, ask);
  TurnMcpSplit split = split_turn_mcp_servers(servers, rules, bridge != nullptr);
  if (ask) add_actions_server(split.gated, bot_id);
  std::optional<TurnRegistration> registration;
  // Registered even with no protected server, so that a call the gate is asked about later in
  // the turn (the bot switched to ask meanwhile) is told that this server has no check here.
  if (bridge != nullptr && bridge->gate) {
    registration.emplace(bridge->gate, turn.origin_key, split.gated);
  }
  BotMcpTools mcp = open_bot_mcp_tools(turn.bot.path(), split.servers, *turn.stop);

  ChatGptTurnTools tools;
  if (bridge != nullptr) {
    for (json::Value& tool : bridge_tool_list(automation)) {
      tools.definitions.push_back(as_listed_tool(std::move(tool)));
    }
    if (!automation) {
      for (json::Value& tool : skill_tool_schemas(turn.bot)) {
        tools.definitions.push_back(std::move(tool));
      }
      for (const json::Value& tool : mcp.definitions) tools.definitions.push_back(tool);
    }
  }
  const TurnToolContext context{*turn.stop, plan_usage_on, turn.bot, bridge,          automation,
                                mcp,        rules,         bot_id,   turn.origin_key, ask};
  tools.executor = [&](const std::string& name, const core::json::Object& arguments) {
    return handle_turn_tool_call(context, name, core::json::Value(arguments));
  };
  const bool has_tools = !tools.definitions.empty();
  ChatGptTurnRequest request;
  request.instructions = automation
                             ? *turn.automation_prompt
                             : bot_system_prompt(turn.instructions, has_tools) + turn.extra_blocks;
  request.message = turn.message;
  request.stop = turn.stop;
  request.image = turn.image;
  ChatGptReply reply{"", [&](std::string_view piece) { turn.observer.text_delta(piece); }};
  return chatgpt_engine_request(bots->engine, turn.settings.model, std::move(request), reply,
                                has_tools ? &tools : nullptr);
}

EngineReply ask_chatgpt_bot(const ChatGptBots* bots, const BotSettings& settings,
                            const std::string& system_prompt, const std::string& prompt) {
  if (bots == nullptr) return unavailable();
  ChatGptTurnRequest request;
  request.instructions = system_prompt;
  request.message = prompt;
  ChatGptReply reply;
  return chatgpt_engine_request(bots->engine, settings.model, std::move(request), reply, nullptr);
}

}  // namespace vesk::desktop::bots
