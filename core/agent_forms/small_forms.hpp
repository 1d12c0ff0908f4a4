// Small agent and remote-host forms that belong to no larger family of records.
//
// `Prompt` is the remote server's answer to the prompt-preparation request (read from the parsed
// reply value). The enums are unit-only and travel as the string of their variant.
#pragma once

#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::core::agent_forms {
namespace json = vesk::core::json;

// Where the remote server wrote a prompt, and the host's shell.
struct Prompt {
  std::string path;
  std::string shell;
  bool operator==(const Prompt&) const = default;
};
VESK_JSON_RECORD(Prompt,
                 .module("vesk_core::agents::prompt").fields(VESK_FIELD(path), VESK_FIELD(shell)))

// The reasoning effort asked of an agent together with a model.
enum class AgentEffort { Low, Medium, High, Xhigh, Max };
VESK_JSON_UNIT_ENUM(AgentEffort, .module("vesk_core::agents::effort")
                                     .variants(VESK_UNIT(Low), VESK_UNIT(Medium), VESK_UNIT(High),
                                               VESK_UNIT(Xhigh), VESK_UNIT(Max)))

// The level's wire name.
constexpr std::string_view effort_name(AgentEffort effort) {
  switch (effort) {
    case AgentEffort::Low:
      return "low";
    case AgentEffort::Medium:
      return "medium";
    case AgentEffort::High:
      return "high";
    case AgentEffort::Xhigh:
      return "xhigh";
    case AgentEffort::Max:
      return "max";
  }
  return "medium";
}

// The mode of a bot's approval rule for one MCP server.
enum class RuleMode { None, All, Tools };
VESK_JSON_UNIT_ENUM(RuleMode, .module("vesk_ide_lib::bots::mcp_approval_commands")
                                  .variants(VESK_UNIT(None), VESK_UNIT(All), VESK_UNIT(Tools)))

// The kind of conversation a held MCP call belongs to.
enum class ConversationKind { Thread, Channel };
VESK_JSON_UNIT_ENUM(ConversationKind, .module("vesk_ide_lib::bots::mcp_approval_commands")
                                          .variants(VESK_UNIT(Thread), VESK_UNIT(Channel)))

}  // namespace vesk::core::agent_forms
