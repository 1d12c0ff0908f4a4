// The one place where a bot's MCP tool calls meet the person's approval rules and answers. A call
// that needs approval is held and refused at once (the gate never waits); the person's approval
// lets the next identical call of the same conversation, server identity, tool and arguments pass,
// once. Tables live in memory only.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/agent_forms/small_forms.hpp"
#include "core/agents/hub_records.hpp"
#include "core/json/value.hpp"

namespace vesk::desktop::bots {

using GateClock = std::chrono::steady_clock;
using GateInstant = GateClock::time_point;

// How one server of a running turn is checked: its rule, identity and where it is reached.
struct TurnServer {
  core::agent_forms::RuleMode mode = core::agent_forms::RuleMode::None;
  std::set<std::string> tools;  // for `Tools`: names compared exactly
  std::string fingerprint;      // the server's identity fingerprint
  std::string target;           // shown to the person; never holds secrets
};
using TurnServers = std::map<std::string, TurnServer>;

// One call waiting for the person's answer.
struct HeldCall {
  std::string id;  // the call fingerprint
  std::string turn_key;
  std::string server;
  std::string target;
  std::string connection;  // the server's identity fingerprint
  std::string tool;
  core::json::Value input;  // as received, member order kept
  GateInstant created;
};

enum class HeldDecision { Approve, Reject };

inline constexpr size_t kMaxHeldCalls = 64;
inline constexpr std::chrono::seconds kHeldLifetime{86'400};

class McpGate {
 public:
  using Now = std::function<GateInstant()>;
  using Notifier = std::function<void(const std::string& turn_key)>;

  explicit McpGate(Now now = [] { return GateClock::now(); }) : now_(std::move(now)) {}
  McpGate(const McpGate&) = delete;
  McpGate& operator=(const McpGate&) = delete;

  // Set once; a later setting is dropped.
  void set_notifier(Notifier notifier);

  // A turn's server table under its key; a key already present takes the new table.
  void register_turn(const std::string& turn_key, TurnServers servers);
  // Removes whatever table the key holds now.
  void release_turn(const std::string& turn_key);

  // Allows, refuses or holds one PreToolUse hook input ({"tool_name", "tool_input"}).
  core::agents::GateDecision decide(const std::string& turn_key, const core::json::Value& hook);

  // Copies of the conversation's held calls, oldest first.
  std::vector<HeldCall> held_calls_of(const std::string& turn_key);
  // Removes the held call; an approval lets one identical call pass within 24 hours. False when
  // the id is not held for this conversation.
  bool resolve(const std::string& turn_key, const std::string& id, HeldDecision decision);

  GateInstant now() const { return now_(); }

 private:
  void prune_locked(GateInstant now);
  void notify(const std::string& turn_key);

  Now now_;
  std::once_flag notifier_once_;
  std::atomic<bool> notifier_set_{false};
  Notifier notifier_;

  std::mutex registry_mutex_;
  std::map<std::string, TurnServers> turns_;

  std::mutex held_mutex_;
  std::vector<HeldCall> held_;                    // in the order they were held
  std::map<std::string, GateInstant> approvals_;  // call fingerprint -> expiry
};

// The gate's texts.
inline constexpr std::string_view kGateNotMcp =
    "Vesk only checks MCP tool calls, so this call did not run.";
inline constexpr std::string_view kGateNoTurn =
    "Vesk has no approval check for this turn, so the call did not run.";
inline constexpr std::string_view kGateNoServer =
    "Vesk has no approval check for this server in this turn, so the call did not run.";
inline constexpr std::string_view kGateNotNamed = "The approval rules do not name this tool.";
inline constexpr std::string_view kGateNoArguments =
    "The call has no arguments field, so Vesk cannot check it, and it did not run.";
inline constexpr std::string_view kGateApproved = "The person approved this exact call.";
inline constexpr std::string_view kGateHeld =
    "This call needs the person's approval, so it did not run. Vesk has asked them in this "
    "conversation. Do not retry it until they approve.";
inline constexpr std::string_view kGateFull =
    "Vesk already has 64 calls waiting for the person's answer, so this call did not run. Ask "
    "them to answer those first.";

}  // namespace vesk::desktop::bots
