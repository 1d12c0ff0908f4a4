// One server entry of a bot's `mcp.json`: the name and shape rules an entry must pass, how its kind
// and target are read, and which of its values are secrets that nothing shown to a model or a
// person may contain.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/value.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

// How a server is reached: a command it starts, or an address it is called at.
enum class McpKind { Command, Url };

inline constexpr std::string_view kMcpRedacted = "[redacted]";

// None when the entry may be saved under that name; else "<name>: <reason>".
std::optional<std::string> validate_mcp_entry(std::string_view name, const json::Value& entry);

// The kind and target (the `command` or the `url` text), or none when the entry names neither
// usably. Without a `type`, an entry with a `url` is an http server, any other a command.
std::optional<std::pair<McpKind, std::string>> mcp_server_type_of(const json::Value& entry);

// The entry's secrets: every string header value and the string values of environment members
// whose names suggest credentials, each of at least 6 bytes, plus, for a value with a space, the
// part after its first space (so a "Bearer" value gives the token too). Ordered by bytes.
using McpSecrets = std::set<std::string>;
McpSecrets redact_mcp_secrets(const json::Value& entry);

// Every occurrence of a secret replaced by "[redacted]", secret by secret in their order.
std::string redact_mcp_text(std::string text, const McpSecrets& secrets);
// Strings redacted; members whose names hold a secret removed.
void redact_mcp_json(json::Value& value, const McpSecrets& secrets);

}  // namespace vesk::desktop::bots
