// Configuration proposals: the change a bot proposes with `bot_configure` and the person approves
// on a card in its direct chat. This unit holds the change record and its JSON form, the tool's
// definition as the model is offered it, the items a card lists, and the MCP server entry an MCP
// change adds. Checking, staging and applying a change are the chat's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/codec_extern.hpp"
#include "core/json/json.hpp"
#include "core/json/value.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

namespace configuration_change {
// The bot's whole new instructions.
struct UpdateInstructions {
  std::string instructions;
  bool operator==(const UpdateInstructions&) const = default;
};
// A skill folder, by absolute path; its name and digest come from the reviewed staged copy,
// never from the bot.
struct AddSkill {
  std::string path;
  std::string name;
  std::string digest;
  bool operator==(const AddSkill&) const = default;
};
// An MCP server reached at an HTTP(S) address.
struct AddMcpUrl {
  std::string name;
  std::string url;
  bool operator==(const AddMcpUrl&) const = default;
};
// An MCP server started by a program with literal arguments.
struct AddMcpCommand {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  bool operator==(const AddMcpCommand&) const = default;
};
// A new bot.
struct CreateBot {
  std::string name;
  std::string instructions;
  bool operator==(const CreateBot&) const = default;
};
}  // namespace configuration_change

// One change, tagged by "operation"; every operation refuses keys it does not have.
struct ConfigurationChange
    : std::variant<configuration_change::UpdateInstructions, configuration_change::AddSkill,
                   configuration_change::AddMcpUrl, configuration_change::AddMcpCommand,
                   configuration_change::CreateBot> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(ConfigurationChange,
    .module("vesk_ide_lib::bots::bot_configuration")
    .tag("operation")
    .variants(
        VESK_STRUCT_ALT(configuration_change::UpdateInstructions, VESK_FIELD(instructions)).closed(),
        VESK_STRUCT_ALT(configuration_change::AddSkill,
            VESK_FIELD(path), VESK_FIELD(name).defaulted(), VESK_FIELD(digest).defaulted()).closed(),
        VESK_STRUCT_ALT(configuration_change::AddMcpUrl, VESK_FIELD(name), VESK_FIELD(url)).closed(),
        VESK_STRUCT_ALT(configuration_change::AddMcpCommand,
            VESK_FIELD(name), VESK_FIELD(command), VESK_FIELD(args).defaulted()).closed(),
        VESK_STRUCT_ALT(configuration_change::CreateBot,
            VESK_FIELD(name), VESK_FIELD(instructions)).closed()))
VESK_JSON_EXTERN_CODEC(ConfigurationChange);
// clang-format on

// The schema of one operation: {"type": "object", "properties": the given ones then "operation"
// as the constant name, "required": "operation" then the given names, "additionalProperties":
// false}.
json::Value change_operation_schema(std::string_view operation, json::Object properties,
                                    const std::vector<std::string_view>& required);

// The `bot_configure` tool definition: name, description and input schema, no annotations.
json::Value bot_configure_tool();

// The items the proposal card lists for the change.
std::vector<std::string> change_card_items(const ConfigurationChange& change);

// The server name and configuration object an MCP change adds; none for the other operations.
std::optional<std::pair<std::string, json::Value>> change_mcp_server(
    const ConfigurationChange& change);

}  // namespace vesk::desktop::bots
