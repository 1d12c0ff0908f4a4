#include "desktop/bots/mcp/approval_commands.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/mcp/approval_records.hpp"
#include "desktop/bots/mcp/approval_rules_store.hpp"
#include "desktop/bots/mcp/gate.hpp"
#include "desktop/bots/mcp/held_configuration.hpp"
#include "desktop/bots/mcp/server_commands.hpp"
#include "desktop/bots/mcp/server_list.hpp"
#include "desktop/bots/mcp/servers.hpp"
#include "desktop/bots/registry/conversation_key.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using core::agent_forms::RuleMode;
using ipc::State;
using ipc::Window;
using Kind = BotError::Kind;

constexpr size_t kShortFingerprint = 12;

// The bot must exist, and a thread too; a channel is not looked up.
HeldFolder check_conversation(const BotsRoot& root, const std::string& bot,
                              const ConversationRef& conversation) {
  HeldFolder folder = open_bot_folder(root.path, bot);
  if (conversation.kind == ConversationKind::Thread)
    existing_thread_folder(folder, conversation.id);
  return folder;
}

PendingView pending_view(const HeldCall& call) {
  return PendingView{call.id,
                     call.server,
                     call.tool,
                     call.target,
                     call.connection.substr(0, kShortFingerprint),
                     json::to_string_pretty(call.input)};
}

std::vector<PendingView> pending_of(McpGate& gate, const std::string& key) {
  std::vector<PendingView> views;
  for (const HeldCall& call : gate.held_calls_of(key)) views.push_back(pending_view(call));
  return views;
}

// The bot's servers as the details tab lists them: sorted by name.
std::vector<BotMcpServer> listed_servers(const HeldFolder& bot) {
  try {
    return list_bot_mcp_servers(bot);
  } catch (const std::exception&) {
    throw BotError(Kind::InvalidMcpServers, "the MCP servers could not be read");
  }
}

std::vector<ServerRule> server_rules(const ApprovalRulesStore& policy, const HeldFolder& bot,
                                     const std::string& id) {
  const std::vector<BotMcpServer> servers = listed_servers(bot);
  auto read = policy.rules_of_bot(id);
  if (auto* error = std::get_if<ApprovalRulesError>(&read)) {
    throw BotError(Kind::InvalidApprovalRule, approval_rules_error_text(*error));
  }
  const BotApprovalRules& rules = std::get<BotApprovalRules>(read);
  std::vector<ServerRule> out;
  for (const BotMcpServer& server : servers) {
    ServerRule rule{server.name, RuleMode::None, {}};
    if (auto found = rules.find(server.name); found != rules.end()) {
      rule.mode = found->second.mode;
      if (rule.mode == RuleMode::Tools) {
        rule.tools.assign(found->second.tools.begin(), found->second.tools.end());
      }
    }
    out.push_back(std::move(rule));
  }
  return out;
}

// The tool names of a "tools" rule, checked and sorted; the refusals are invalid rules.
std::set<std::string> checked_rule_tools(const std::vector<std::string>& tools) {
  if (tools.empty())
    throw BotError(Kind::InvalidApprovalRule, "a tool rule names at least one tool");
  std::set<std::string> names;
  for (const std::string& name : tools) {
    if (!is_rule_tool_name(name)) {
      throw BotError(Kind::InvalidApprovalRule,
                     "\"" + name +
                         "\" is not a tool name: use letters, digits, dashes, underscores and "
                         "dots, up to 128 characters");
    }
    names.insert(name);
  }
  if (names.size() > kMaxRuleTools) {
    throw BotError(Kind::InvalidApprovalRule, "a tool rule names at most 64 tools");
  }
  return names;
}

std::string approved_call_text(const PendingView& view) {
  return "A pessoa aprovou a chamada " + view.server + "/" + view.tool +
         " que você deixou pendente neste chat. Refaça exatamente a mesma chamada, com os mesmos "
         "argumentos e sem alterar nada: a aprovação vale uma vez. Se a chamada abrir uma "
         "proposta de configuração, ela ainda pede a aprovação da pessoa no próprio cartão.";
}

// An approved held call of the program's own server that proposes a configuration: the call is
// dropped without an approval and its request posted as a proposal. False for any other call.
bool take_over_configuration(McpGate& gate, const BotsRoot& root, const HeldConfiguration& held,
                             const McpAnswer& answer) {
  if (answer.decision != ApprovalDecision::Approve ||
      answer.conversation.kind != ConversationKind::Thread) {
    return false;
  }
  const std::string key = conversation_turn_key(answer.bot, answer.conversation);
  std::optional<std::optional<json::Value>> request;
  for (const HeldCall& call : gate.held_calls_of(key)) {
    if (call.id == answer.id && call.server == "vesk-actions") {
      request = held.request_of(call.tool, call.input);
    }
  }
  if (!request) return false;
  check_conversation(root, answer.bot, answer.conversation);
  if (!gate.resolve(key, answer.id, HeldDecision::Reject)) throw BotError(Kind::ApprovalNotFound);
  if (auto refused = held.propose(answer.bot, answer.conversation.id, *request)) {
    throw BotError(Kind::InvalidConfigurationRequest, *refused);
  }
  return true;
}

void answer_held_call(McpGate& gate, BotChat& chat, const BotsRoot& root, const McpAnswer& answer) {
  check_conversation(root, answer.bot, answer.conversation);
  const std::string key = conversation_turn_key(answer.bot, answer.conversation);
  if (answer.decision == ApprovalDecision::Reject) {
    if (!gate.resolve(key, answer.id, HeldDecision::Reject)) throw BotError(Kind::ApprovalNotFound);
    return;
  }
  std::optional<PendingView> view;
  for (PendingView& pending : pending_of(gate, key)) {
    if (pending.id == answer.id) view = std::move(pending);
  }
  if (!gate.resolve(key, answer.id, HeldDecision::Approve)) throw BotError(Kind::ApprovalNotFound);
  // In a thread the bot is told to make the call again; in a channel the approval waits for it.
  if (view && answer.conversation.kind == ConversationKind::Thread) {
    chat.push_conversation_queue(ThreadConversation{answer.bot, answer.conversation.id},
                                 approved_call_text(*view));
    chat.start_chat_task(answer.bot, answer.conversation.id);
  }
}

}  // namespace

void register_mcp_gate_commands(ipc::CommandTable& table) {
  register_mcp_server_commands(table);
  table.add("bots_mcp_pending", {"window", "gate", "root", "bot", "conversation"},
            " The held MCP calls of one conversation, oldest first.",
            [](Window window, State<McpGate> gate, State<BotsRoot> root, std::string bot,
               ConversationRef conversation) {
              require_mcp_window(window);
              check_conversation(*root, bot, conversation);
              return pending_of(*gate, conversation_turn_key(bot, conversation));
            });
  table.add("bots_mcp_answer", {"window", "app", "chat", "gate", "root", "answer"},
            " Approves one held MCP call (the next identical call runs, once) or rejects it.",
            [](Window window, ipc::AppHandle& app, State<BotChat> chat, State<McpGate> gate,
               State<BotsRoot> root, McpAnswer answer) {
              require_mcp_window(window);
              // A configuration call becomes a proposal of its own and never runs.
              const auto held = app.states().get<HeldConfiguration>();
              if (held && take_over_configuration(*gate, *root, *held, answer)) return;
              answer_held_call(*gate, *chat, *root, answer);
            });
  table.add(
      "bots_mcp_rules", {"window", "policy", "root", "bot"},
      " The approval rule of each of the bot's MCP servers, in the servers' order.",
      [](Window window, State<ApprovalRulesStore> policy, State<BotsRoot> root, std::string bot) {
        require_mcp_window(window);
        return server_rules(*policy, open_bot_folder(root->path, bot), bot);
      });
  table.add("bots_mcp_set_rule", {"window", "policy", "root", "bot", "server", "mode", "tools"},
            " Sets the approval rule of one of the bot's MCP servers; answers the bot's rules.",
            [](Window window, State<ApprovalRulesStore> policy, State<BotsRoot> root,
               std::string bot, std::string server, RuleMode mode, std::vector<std::string> tools) {
              require_mcp_window(window);
              const HeldFolder folder = open_bot_folder(root->path, bot);
              const std::vector<BotMcpServer> listed = listed_servers(folder);
              if (std::none_of(listed.begin(), listed.end(),
                               [&](const BotMcpServer& one) { return one.name == server; })) {
                throw BotError(Kind::McpServerNotFound);
              }
              ApprovalRule rule{mode, {}};
              if (mode == RuleMode::Tools) rule.tools = checked_rule_tools(tools);
              if (auto error = policy->set_rule(bot, server, rule)) {
                throw BotError(Kind::InvalidApprovalRule, approval_rules_error_text(*error));
              }
              return server_rules(*policy, folder, bot);
            });
}

void declare_mcp_gate_events(ipc::EventRegistry& registry) {
  registry.record<McpApprovalsChanged>();
}

}  // namespace vesk::desktop::bots
