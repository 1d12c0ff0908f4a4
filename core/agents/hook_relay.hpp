// The two hook modes that agent tools run for each event:
//   --agent-hook <harness> [event]  hands the event on standard input to the hub (or, when the
//                                   hub cannot be reached, to the terminal daemon) and prints "{}";
//                                   an object payload gains the run's stamp (kHookOrderMember)
//   --agent-gate claude             asks the hub whether the pending tool call may run and prints
//                                   Claude Code's allow or deny; it denies whenever it cannot ask
// Both end with exit code 0 and write nothing to standard error, so the agent tool never fails
// because of them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/agents/hub_client.hpp"
#include "core/agents/hub_records.hpp"
#include "core/json/json.hpp"

namespace vesk::core::agents {

struct GateHookOutput {
  std::string hook_event_name;
  std::string permission_decision;
  std::string permission_decision_reason;
};
VESK_JSON_RECORD(GateHookOutput,
                 .module("vesk_core::agents::hook_relay")
                     .fields(VESK_FIELD(hook_event_name), VESK_FIELD(permission_decision),
                             VESK_FIELD(permission_decision_reason)))

struct GateAnswer {
  GateHookOutput hook_specific_output;
};
VESK_JSON_RECORD(GateAnswer,
                 .module("vesk_core::agents::hook_relay").fields(VESK_FIELD(hook_specific_output)))

inline constexpr std::string_view kGateFallbackReason =
    "Vesk's approval check is unavailable, so this call did not run.";

// The gate's answer line (without its line feed).
std::string gate_answer(bool allow, std::string_view reason);

// Where the hook goes: the session (VESK_SESSION_ID) and the hub's endpoint and token.
struct HookTarget {
  std::string session_id;
  HubEndpoint endpoint;
  std::string token;
};
std::optional<HookTarget> find_hook_target(const HubLocator& locate = loopback_hub_from_env);

// Leaves an event with the terminal daemon in `folder` (session, harness as typed, the payload as
// compact JSON text); the outcome is not reported.
using DaemonEventSender =
    std::function<void(const std::filesystem::path& folder, const std::string& session,
                       const std::string& harness, const std::string& payload_text)>;

// Runs the mode (args[0] is "--agent-hook" or "--agent-gate") with standard input and output,
// reaching the hub that `locate` finds; returns the exit code, always 0.
int run_hook_relay(std::span<const std::string> args, const DaemonEventSender& send_to_daemon,
                   const HubLocator& locate = loopback_hub_from_env);

}  // namespace vesk::core::agents
