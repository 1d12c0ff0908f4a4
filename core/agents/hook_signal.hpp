// What an agent tool's hook event says about its session: a status signal, and the tool's own
// session id. Pure functions of the harness and the JSON payload the hook sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/agents/harness.hpp"
#include "core/json/value.hpp"

namespace vesk::core::agents {

// The signals, in this order. Having no signal is a separate outcome: the event changes nothing.
enum class HookSignal {
  Started,   // the session started, resumed or was cleared, or is ready for input
  Working,   // prompt submitted, tool running, permission answered
  NeedsYou,  // permission request, question
  Done,      // the agent stopped its turn
  Unknown,   // the tool itself reports that it does not know
  Ended,     // the agent session ended
};

// The signal of one hook event of `harness`; none for events that say nothing about the state
// and for payloads that are not objects.
std::optional<HookSignal> parse_hook_event(HarnessId harness, const json::Value& payload);

// The tool's own session id carried by the event, when it is a valid agent session id.
std::optional<std::string> parse_hook_session_id(HarnessId harness, const json::Value& payload);

// The member the hook relay adds to an object payload: the moment its run began, in nanoseconds
// of the monotonic clock of the machine it runs on. Claude Code, Codex and the OpenCode plugin run
// the relays of their events one after the other, so the stamps of one session follow the order
// of its events; the same event handed on by both the hub and the terminal daemon carries the same
// stamp. OMP's events, whose relays start side by side, carry none.
inline constexpr std::string_view kHookOrderMember = "vesk_hook_order";

// The relay's stamp of an event, when the payload carries one as an unsigned integer.
std::optional<uint64_t> hook_event_order(const json::Value& payload);

// 1 to 128 bytes, each an ASCII letter or digit, "-" or "_": the only ids used as resume ids,
// file names and titles' keys.
bool is_agent_session_id(std::string_view id);

}  // namespace vesk::core::agents
