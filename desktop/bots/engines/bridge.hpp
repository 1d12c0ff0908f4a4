// The bridge between a running bot turn and the program's own tools: the hook hub's in-process
// tool path, the MCP approval gate with its registry of running turns, and the person's saved
// approval rules. One per program, placed once into the engines at start-up. A ChatGPT turn's
// function calls are checked and passed on here; a Claude turn reaches the same hub and gate
// through the CLI's own server and hook relay.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/agents/hook_hub.hpp"
#include "core/json/value.hpp"
#include "desktop/bots/engines/chatgpt_turn.hpp"
#include "desktop/bots/mcp/approval_rules_store.hpp"
#include "desktop/bots/mcp/gate.hpp"
#include "desktop/bots/mcp/tools.hpp"
#include "desktop/bots/mcp/turn_servers.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

struct BotBridge {
  std::shared_ptr<const core::agents::Hub> hub;
  // The program's own executable, which the CLI calls back for the bot tools and the gate.
  std::filesystem::path program;
  // Where the bot's granted projects are found.
  std::shared_ptr<worktrees::RegisteredRepos> repos;
  std::shared_ptr<McpGate> gate;
  // The person's saved approval rules; none counts as every server needing approval.
  std::shared_ptr<const ApprovalRulesStore> rules;
};

// What a ChatGPT turn gives its tool handler; every reference lives as long as the turn.
struct TurnToolContext {
  const std::atomic<bool>& stop;
  std::function<bool()> plan_usage_on;
  const HeldFolder& bot;
  const BotBridge* bridge;
  bool triggered = false;
  BotMcpTools& mcp;
  // The protection rules taken when the turn started.
  const TurnRules& rules_at_start;
  const std::string& bot_id;
  const std::string& turn_key;
  bool asked_at_start = false;
};

inline constexpr std::string_view kTurnNoLongerActive = "This ChatGPT turn is no longer active.";
inline constexpr std::string_view kBotSettingsUnreadable = "The bot's settings could not be read.";
inline constexpr std::string_view kProviderChangedDuringTurn =
    "This bot's provider changed during the turn.";
inline constexpr std::string_view kVeskToolsUnavailable = "Vesk tools are not available.";
inline constexpr std::string_view kMcpSettingsUnreadable =
    "The bot's MCP settings could not be read.";
inline constexpr std::string_view kMcpConnectionChanged =
    "This MCP connection changed. Start another turn to use it.";
inline constexpr std::string_view kApprovalPolicyChanged =
    "Its approval policy changed. Start another turn to use the new permissions.";
inline constexpr std::string_view kFunctionNotAvailable =
    "This function is not available to this bot.";
inline constexpr std::string_view kToolSessionUnavailable =
    "This bot's tool session is not available.";

// One function call of a ChatGPT turn, checked against the turn, then run as a skill tool, an
// outside MCP server's tool or one of the bot's own tools. Never throws.
ChatGptToolAnswer handle_turn_tool_call(const TurnToolContext& context, const std::string& name,
                                        const core::json::Value& arguments);

// One of the bot's own tools through the hub's tool path; when `gated`, it first passes the gate
// as a tool of the program's own server.
ChatGptToolAnswer bridge_tool_call(const BotBridge& bridge, const std::string& turn_key,
                                   const std::string& tool, const core::json::Value& arguments,
                                   bool gated);

// The gate's refusal of one outside MCP tool call, or none when it may run.
std::optional<std::string> bridge_mcp_call(const BotBridge& bridge, const std::string& turn_key,
                                           const std::string& server, const std::string& tool,
                                           const core::json::Value& arguments);

// The protection rules of the bot now, from its approval mode and the saved rules.
TurnRules current_mcp_rules(const BotBridge& bridge, const std::string& bot, bool ask);

// Whether the server's entry still has the fingerprint the turn recorded.
bool mcp_server_unchanged(const std::string& name, const core::json::Value& entry,
                          std::string_view fingerprint);

// "bot_skill_list" and "bot_skill_read".
bool is_skill_tool_name(std::string_view name);

// The definitions a bot's own tool calls are looked up in: the triggered-turn list for a triggered
// turn, the bot's full list otherwise.
core::json::Array bridge_tool_list(bool triggered);

}  // namespace vesk::desktop::bots
