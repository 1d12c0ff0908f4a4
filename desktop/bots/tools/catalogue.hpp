// The bot's own tools as its model sees them: the eleven definitions with their Portuguese
// descriptions and argument schemas, and the small pieces the tool handlers shape answers with.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/value.hpp"
#include "desktop/bots/registry/tool_list.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

// The eleven definitions, `bot_read_self` first and `bot_request` last; a new list each call.
json::Array bot_tool_schemas();

// The catalogue of the program's bot turns: the eleven definitions as the bot's own tools. A
// triggered turn's list is the trigger tools' own (`trigger_tool_schemas`).
BotToolCatalogue program_tool_catalogue();

// {"type": "object", "properties": the given ones (a non-object counts as none) then
// "operation": {"const": operation}, "required": "operation" then `required`,
// "additionalProperties": false}.
json::Value operation_variant_schema(std::string_view operation, json::Value properties,
                                     const std::vector<std::string>& required);

// The definitions named `bot_connector_list` or `bot_connector_read`, in their order.
json::Array connector_tools_only(json::Array tools);

// {"content": [{"type": "text", "text": text}], "isError": is_error}.
json::Value tool_text_result(const std::string& text, bool is_error);

inline constexpr std::string_view kReasonMissing = "Informe o motivo com o campo reason.";
struct ReasonMissing {
  std::string text{kReasonMissing};
};
// The call's "reason", trimmed and cut to 500 characters, or the failure text when it is missing,
// not a string, or blank.
std::variant<std::string, ReasonMissing> required_reason(const json::Value& arguments);

}  // namespace vesk::desktop::bots
