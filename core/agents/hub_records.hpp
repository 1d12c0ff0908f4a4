// What travels between the hook hub and its clients: the hub file's content, the bodies of the
// three request paths, and the gate handler's decision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/json.hpp"

namespace vesk::core::agents {

namespace json = vesk::core::json;

// The content of `hub.json`: where the hub listens and the token it expects.
struct Published {
  uint16_t port = 0;
  std::string token;
  bool operator==(const Published&) const = default;
};
VESK_JSON_RECORD(Published, .module("vesk_core::agents::hook_hub")
                                .object_only()
                                .fields(VESK_FIELD(port), VESK_FIELD(token)))

// A hook event or an approval question of one agent session.
struct Envelope {
  std::string session_id;
  std::string harness;  // as the client wrote it; matched ignoring letter case
  json::Value payload;  // required, though it may be null
};
VESK_JSON_RECORD(Envelope, .module("vesk_core::agents::hook_hub")
                               .fields(VESK_FIELD(session_id), VESK_FIELD(harness),
                                       VESK_FIELD(payload)))

// One tool call of an agent session.
struct ToolCall {
  std::string session_id;
  std::optional<std::string> agent;  // absent or null: no agent name
  std::string tool;
  json::Value arguments;  // null when absent
};
VESK_JSON_RECORD(ToolCall, .module("vesk_core::agents::hook_hub")
                               .fields(VESK_FIELD(session_id), VESK_FIELD(agent).defaulted(),
                                       VESK_FIELD(tool), VESK_FIELD(arguments).defaulted()))

// The gate handler's answer to an approval question.
struct GateDecision {
  bool allow = false;
  std::string reason;
  bool operator==(const GateDecision&) const = default;
};
VESK_JSON_RECORD(GateDecision, .module("vesk_core::agents::hook_hub")
                                   .fields(VESK_FIELD(allow), VESK_FIELD(reason)))

}  // namespace vesk::core::agents
