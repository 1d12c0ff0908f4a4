// What the approval screens read and hear: one held MCP call as shown, one server's rule, and the
// event that a conversation's held calls changed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/agent_forms/small_forms.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/conversations/command_records.hpp"

namespace vesk::desktop::bots {

struct PendingView {
  std::string id;
  std::string server;
  std::string tool;
  std::string target;
  std::string fingerprint;     // the first 12 digits of the server's identity
  std::string arguments_text;  // indented two blanks per level, the agent's member order
};
// clang-format off
VESK_JSON_RECORD(PendingView, .module("vesk_ide_lib::bots::mcp_approval_commands")
    .doc(" A request the person can answer. Built only for the screen that answers it.")
    .fields(VESK_FIELD(id), VESK_FIELD(server), VESK_FIELD(tool), VESK_FIELD(target),
            VESK_FIELD(fingerprint), VESK_FIELD(arguments_text)))
// clang-format on

struct ServerRule {
  std::string server;
  core::agent_forms::RuleMode mode = core::agent_forms::RuleMode::None;
  std::vector<std::string> tools;
};
// clang-format off
VESK_JSON_RECORD(ServerRule, .module("vesk_ide_lib::bots::mcp_approval_commands")
    .fields(VESK_FIELD(server), VESK_FIELD(mode), VESK_FIELD(tools)))
// clang-format on

struct McpApprovalsChanged {
  std::string bot;
  ConversationRef conversation;
};
// clang-format off
VESK_JSON_RECORD(McpApprovalsChanged, .module("vesk_ide_lib::bots::mcp_commands")
    .fields(VESK_FIELD(bot), VESK_FIELD(conversation)))
// clang-format on

// "bot:<bot>:<thread>" or "bot:<bot>:ch-<channel>".
std::string conversation_turn_key(const std::string& bot, const ConversationRef& conversation);
// The bot and conversation of a turn key; none when the key has another form.
std::optional<McpApprovalsChanged> conversation_of_turn_key(std::string_view key);

}  // namespace vesk::desktop::bots
