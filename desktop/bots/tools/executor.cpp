#include "desktop/bots/tools/executor.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <string_view>

#include "desktop/bots/catalog/connector_tools.hpp"
#include "desktop/bots/catalog/ui_catalog.hpp"
#include "desktop/bots/conversations/prompts.hpp"
#include "desktop/bots/registry/processes.hpp"
#include "desktop/bots/tools/attach_image_tool.hpp"
#include "desktop/bots/tools/catalogue.hpp"
#include "desktop/bots/tools/command_tools.hpp"
#include "desktop/bots/tools/configure_tool.hpp"
#include "desktop/bots/tools/request_tools.hpp"
#include "desktop/bots/tools/self_tools.hpp"
#include "desktop/bots/tools/workspace_tools.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/teams/work_origin.hpp"

namespace vesk::desktop::bots {
namespace {

using json::Value;

constexpr std::string_view kConnectorChannelRefusal =
    "Connected accounts are available only in direct bot chats.";

struct Call {
  const BotToolServices& services;
  const teams::WorkOrigin& origin;
  const Value& arguments;
};

using Body = std::function<ToolOutcome(const Call&)>;

struct Entry {
  std::string_view name;
  // The refusal in a channel, before any argument is read; empty when the tool works there.
  std::string_view channel_refusal;
  Body body;
};

ConversationKey conversation_of(const teams::WorkOrigin& origin) {
  if (origin.channel) return ChannelConversation{origin.conversation_id};
  return ThreadConversation{origin.bot_id, origin.conversation_id};
}

ToolOutcome with_processes(const Call& call,
                           const std::function<ToolOutcome(BotProcesses&)>& body) {
  if (!call.services.processes) return tool_refused("Os comandos de bots não estão disponíveis.");
  return body(*call.services.processes);
}

ToolOutcome not_ready(std::string_view tool) {
  return tool_refused("A ferramenta " + std::string(tool) + " ainda não está disponível.");
}

// The connector tools need the catalog; without one they answer before reading any argument.
ToolOutcome with_catalog(
    const Call& call,
    const std::function<ToolOutcome(const std::shared_ptr<CatalogStore>&)>& body) {
  if (!call.services.catalog) return tool_refused(kConnectorsUnavailable);
  return body(call.services.catalog);
}

const std::vector<Entry>& dispatch_table() {
  static const std::vector<Entry> table = {
      {"bot_read_self",
       {},
       [](const Call& c) {
         return run_bot_read_self(c.services.bots_root, c.origin.bot_id, c.origin.channel);
       }},
      {"bot_configure",
       {},
       [](const Call& c) {
         if (c.origin.channel) {
           return tool_refused("Propostas de configuração precisam ser feitas no chat direto.");
         }
         if (!c.services.chat) return not_ready("bot_configure");
         return run_bot_configure(*c.services.chat, c.origin.bot_id, c.origin.conversation_id,
                                  c.arguments);
       }},
      {"bot_adjust_self", "Ajustes pessoais só podem ser feitos no chat direto.",
       [](const Call& c) {
         return run_bot_adjust_self(c.services.bots_root, c.origin.bot_id, c.arguments);
       }},
      {"bot_memory_update",
       {},
       [](const Call& c) {
         return run_bot_memory_update(c.services.bots_root, c.origin.bot_id, c.arguments,
                                      local_date_today());
       }},
      {"bot_memory_topic",
       {},
       [](const Call& c) {
         return run_bot_memory_topic(c.services.bots_root, c.origin.bot_id, c.arguments,
                                     local_date_today());
       }},
      {"bot_start_command",
       {},
       [](const Call& c) {
         return with_processes(c, [&](BotProcesses& processes) {
           return run_bot_start_command(c.services.bots_root, processes, conversation_of(c.origin),
                                        c.origin.bot_id, c.arguments);
         });
       }},
      {"bot_commands_status",
       {},
       [](const Call& c) {
         return with_processes(c, [&](BotProcesses& processes) {
           return run_bot_commands_status(processes, c.origin.bot_id);
         });
       }},
      {"bot_stop_command",
       {},
       [](const Call& c) {
         return with_processes(c, [&](BotProcesses& processes) {
           return run_bot_stop_command(processes, c.origin.bot_id, c.arguments);
         });
       }},
      {"bot_request",
       {},
       [](const Call& c) {
         if (!c.services.chat || !c.services.repos) return not_ready("bot_request");
         if (c.origin.channel && !c.services.channels) return not_ready("bot_request");
         const RequestPost post =
             c.origin.channel
                 ? channel_request_post(*c.services.channels, c.origin.bot_id,
                                        c.origin.conversation_id)
                 : thread_request_post(*c.services.chat, c.origin.bot_id, c.origin.conversation_id);
         return run_bot_request(c.services.bots_root, *c.services.repos, c.origin.bot_id, post,
                                c.arguments);
       }},
      {"bot_list_workspaces",
       {},
       [](const Call& c) {
         if (!c.services.repos) return tool_refused("Os projetos do Vesk não estão disponíveis.");
         return run_bot_list_workspaces(c.services.bots_root, c.origin.bot_id, *c.services.repos,
                                        c.arguments);
       }},
      {"bot_attach_image", "Imagens só podem ser anexadas no chat direto.",
       [](const Call& c) {
         if (!c.services.chat || !c.services.repos) return not_ready("bot_attach_image");
         return run_bot_attach_image(*c.services.chat, *c.services.repos, c.origin.bot_id,
                                     c.origin.conversation_id, c.arguments);
       }},
      {"bot_ui_catalog", "O catálogo de UI pertence ao chat direto.",
       [](const Call& c) { return run_bot_ui_catalog(c.arguments); }},
      {"bot_connector_list", kConnectorChannelRefusal,
       [](const Call& c) {
         return with_catalog(c, [&](const auto& catalog) {
           return run_bot_connector_list(*catalog, c.origin.bot_id);
         });
       }},
      {"bot_connector_read", kConnectorChannelRefusal,
       [](const Call& c) {
         return with_catalog(c, [&](const auto& catalog) {
           return run_bot_connector_read(catalog, c.origin.bot_id, c.arguments,
                                         c.services.bots_root);
         });
       }},
      {"bot_github_read_pull_request", kConnectorChannelRefusal,
       [](const Call& c) {
         return with_catalog(c, [&](const auto& catalog) {
           return run_bot_github_read_pull_request(catalog, c.origin.bot_id, c.arguments);
         });
       }},
      {"bot_github_prepare_review", kConnectorChannelRefusal,
       [](const Call& c) {
         return with_catalog(c, [&](const auto& catalog) {
           auto prepared = prepare_bot_github_review(catalog, c.origin.bot_id, c.arguments);
           if (auto* refused = std::get_if<ToolOutcome>(&prepared)) return *refused;
           if (!c.services.chat) return not_ready("bot_github_prepare_review");
           AccessRequest request;
           request.kind = RequestKind::GithubReview;
           request.items = {kReviewLabel};
           request.github_review = std::get<PreparedGitHubReview>(std::move(prepared));
           return bot_request_text(
               thread_request_post(*c.services.chat, c.origin.bot_id, c.origin.conversation_id),
               std::move(request), kReviewReason, kReviewLabel);
         });
       }},
  };
  return table;
}

const Entry* find_entry(std::string_view tool) {
  for (const Entry& entry : dispatch_table()) {
    if (entry.name == tool) return &entry;
  }
  return nullptr;
}

ToolOutcome run(const BotToolServices& services, const std::string& origin_key,
                const std::string& tool, const Value& arguments) {
  const std::optional<teams::WorkOrigin> origin = teams::parse_work_origin(origin_key);
  if (!origin) return tool_refused("Só um bot pode usar esta ferramenta.");
  const Entry* entry = find_entry(tool);
  if (!entry) return tool_refused("A ferramenta " + tool + " não existe para bots.");
  if (origin->channel && !entry->channel_refusal.empty()) {
    return tool_refused(std::string(entry->channel_refusal));
  }
  return entry->body(Call{services, *origin, arguments});
}

}  // namespace

Value dispatch_bot_tool(const BotToolServices& services, const std::string& origin,
                        const std::string& tool, const Value& arguments) {
  ToolOutcome outcome;
  try {
    outcome = run(services, origin, tool, arguments);
  } catch (const std::exception& error) {
    outcome = tool_refused(ipc::error_message(error));
  } catch (...) {
    outcome = tool_refused("A ferramenta falhou.");
  }
  return tool_text_result(outcome.text, outcome.is_error);
}

}  // namespace vesk::desktop::bots
