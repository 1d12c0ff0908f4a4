// The identity of a configured MCP server: a SHA-256 digest over {"name", "config"}, the entry in
// its canonical form (members of every object sorted by the bytes of their names), so that only a
// change of what the entry says, never of its member order, gives a new fingerprint.
#pragma once

#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace vesk::desktop::bots {

// A copy whose objects, at every depth, have their members sorted by name (bytes).
core::json::Value canonical_json(const core::json::Value& value);

// 64 lower-case hexadecimal digits.
std::string mcp_server_fingerprint(std::string_view name, const core::json::Value& entry);

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex_of(std::string_view bytes);

}  // namespace vesk::desktop::bots
