#include "desktop/bots/tools/configure_tool.hpp"

#include <exception>
#include <variant>

#include "core/json/json.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/config_proposal.hpp"
#include "desktop/bots/mcp/proposal_list.hpp"
#include "desktop/bots/registry/configuration.hpp"
#include "desktop/bots/registry/new_bot_policy.hpp"
#include "desktop/bots/tools/catalogue.hpp"
#include "desktop/bots/tools/request_tools.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kLabel = "alteração de configuração";

}  // namespace

std::string invalid_change_text() {
  const json::Value example =
      json::Object{{"reason", "motivo"},
                   {"change", json::Object{{"operation", "addMcpUrl"},
                                           {"name", "exemplo"},
                                           {"url", "http://127.0.0.1:1234/mcp"}}}};
  return "Configuração inválida. Informe change.operation e os campos da operação. Para um MCP "
         "HTTP, use " +
         json::to_string(example) + ". Não inclua credenciais ou campos extras.";
}

ToolOutcome run_bot_configure(BotChat& chat, const std::string& bot, const std::string& thread,
                              const json::Value& arguments) {
  auto reason = required_reason(arguments);
  if (auto* missing = std::get_if<ReasonMissing>(&reason)) return tool_refused(missing->text);
  const json::Value* given = arguments.get("change");
  if (!given) return tool_refused("Informe a mudança em change.");
  ConfigurationChange change;
  try {
    change = json::from_value<ConfigurationChange>(*given);
  } catch (const std::exception&) {
    return tool_refused(invalid_change_text());
  }
  ExecutionPolicyOfNewBots new_bots(chat.bots_root());
  const ProposalTargets targets{chat.bots_root(), &bot_mcp_json_list(), &new_bots};
  AccessRequest request;
  request.kind = RequestKind::Configuration;
  request.items = review_configuration_change(change, targets, bot);
  request.configuration = std::move(change);
  return bot_request_text(thread_request_post(chat, bot, thread), std::move(request),
                          std::get<std::string>(reason), std::string(kLabel));
}

}  // namespace vesk::desktop::bots
