// The hook relay and approval gate as far as they stand without the hook hub: each reads its one
// hook event, delivers nothing, and prints the answer that lets the agent tool go on (the relay)
// or refuses the tool call it cannot check (the gate). Both always end with exit code 0.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::desktop::app {
namespace json = vesk::core::json;

struct GateHookOutput {
  std::string hook_event_name;
  std::string permission_decision;
  std::string permission_decision_reason;
};
VESK_JSON_RECORD(GateHookOutput,
                 .module("vesk_ide_lib::hook_relay")
                     .fields(VESK_FIELD(hook_event_name), VESK_FIELD(permission_decision),
                             VESK_FIELD(permission_decision_reason)))

struct GateAnswer {
  GateHookOutput hook_specific_output;
};
VESK_JSON_RECORD(GateAnswer,
                 .module("vesk_ide_lib::hook_relay").fields(VESK_FIELD(hook_specific_output)))

inline constexpr std::string_view kGateFallbackReason =
    "Vesk's approval check is unavailable, so this call did not run.";

// The gate's answer line when no decision could be had: deny with the fallback reason.
std::string gate_fallback_answer();

// Runs "--agent-hook ..." or "--agent-gate ..." (args[0] is the mode flag); returns the exit code.
int run_hook_relay(std::span<const std::string> args);

}  // namespace vesk::desktop::app
