#include "desktop/bots/mcp/gate.hpp"

#include <algorithm>

#include "core/json/json.hpp"
#include "desktop/bots/mcp/fingerprint.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;
using core::agent_forms::RuleMode;
using core::agents::GateDecision;

namespace {

constexpr std::string_view kActionsServer = "vesk-actions";

GateDecision deny(std::string_view reason) {
  return {false, std::string(reason)};
}
GateDecision allow(std::string_view reason) {
  return {true, std::string(reason)};
}

// "Bash" is the program's own server's tool; "mcp__<server>__<tool>" is cut at the first "__"
// after the prefix, so a tool name may itself hold "__".
std::optional<std::pair<std::string, std::string>> split_tool_name(const std::string& name) {
  if (name == "Bash") return std::pair{std::string(kActionsServer), name};
  constexpr std::string_view kPrefix = "mcp__";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(kPrefix.size());
  const size_t cut = rest.find("__");
  if (cut == std::string_view::npos || cut == 0 || cut + 2 == rest.size()) return std::nullopt;
  return std::pair{std::string(rest.substr(0, cut)), std::string(rest.substr(cut + 2))};
}

std::string call_fingerprint(const std::string& turn_key, const std::string& connection,
                             const std::string& tool, const json::Value& input) {
  json::Object call;
  call.append_new("session", json::Value(turn_key));
  call.append_new("connection", json::Value(connection));
  call.append_new("tool", json::Value(tool));
  call.append_new("input", canonical_json(input));
  return sha256_hex_of(json::to_string(json::Value(std::move(call))));
}

}  // namespace

void McpGate::set_notifier(Notifier notifier) {
  std::call_once(notifier_once_, [&] {
    notifier_ = std::move(notifier);
    notifier_set_.store(true, std::memory_order_release);
  });
}

void McpGate::notify(const std::string& turn_key) {
  if (notifier_set_.load(std::memory_order_acquire) && notifier_) notifier_(turn_key);
}

void McpGate::register_turn(const std::string& turn_key, TurnServers servers) {
  std::lock_guard lock(registry_mutex_);
  turns_[turn_key] = std::move(servers);
}

void McpGate::release_turn(const std::string& turn_key) {
  std::lock_guard lock(registry_mutex_);
  turns_.erase(turn_key);
}

void McpGate::prune_locked(GateInstant now) {
  std::erase_if(held_, [&](const HeldCall& call) { return now - call.created >= kHeldLifetime; });
  std::erase_if(approvals_, [&](const auto& approval) { return approval.second <= now; });
}

GateDecision McpGate::decide(const std::string& turn_key, const json::Value& hook) {
  const GateInstant now = now_();
  const json::Value* name = hook.is_object() ? hook.as_object().find("tool_name") : nullptr;
  if (name == nullptr || !name->is_string()) return deny(kGateNotMcp);
  auto split = split_tool_name(name->as_string());
  if (!split) return deny(kGateNotMcp);
  auto& [server, tool] = *split;

  TurnServer entry;
  {
    std::lock_guard lock(registry_mutex_);
    auto turn = turns_.find(turn_key);
    if (turn == turns_.end()) return deny(kGateNoTurn);
    auto found = turn->second.find(server);
    if (found == turn->second.end()) return deny(kGateNoServer);
    entry = found->second;
  }

  if (entry.mode == RuleMode::None) return allow(kGateNotNamed);
  if (entry.mode == RuleMode::Tools && !entry.tools.contains(tool)) return allow(kGateNotNamed);

  const json::Value* input = hook.as_object().find("tool_input");
  if (input == nullptr) return deny(kGateNoArguments);
  std::string id = call_fingerprint(turn_key, entry.fingerprint, tool, *input);

  {
    std::lock_guard lock(held_mutex_);
    prune_locked(now);
    if (approvals_.erase(id) > 0) return allow(kGateApproved);
    const bool already = std::any_of(held_.begin(), held_.end(),
                                     [&](const HeldCall& call) { return call.id == id; });
    if (!already) {
      // A full gate records nothing and tells nobody: the person could not see the call anyway.
      if (held_.size() >= kMaxHeldCalls) return deny(kGateFull);
      held_.push_back(
          HeldCall{id, turn_key, server, entry.target, entry.fingerprint, tool, *input, now});
    }
  }
  notify(turn_key);
  log::info("vesk_ide_lib::bots::mcp_gate",
            "an MCP call of a bot waits for the person's answer: " + server + "/" + tool);
  return deny(kGateHeld);
}

std::vector<HeldCall> McpGate::held_calls_of(const std::string& turn_key) {
  const GateInstant now = now_();
  std::vector<HeldCall> out;
  {
    std::lock_guard lock(held_mutex_);
    prune_locked(now);
    for (const HeldCall& call : held_)
      if (call.turn_key == turn_key) out.push_back(call);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const HeldCall& a, const HeldCall& b) { return a.created < b.created; });
  return out;
}

bool McpGate::resolve(const std::string& turn_key, const std::string& id, HeldDecision decision) {
  const GateInstant now = now_();
  {
    std::lock_guard lock(held_mutex_);
    prune_locked(now);
    auto found = std::find_if(held_.begin(), held_.end(),
                              [&](const HeldCall& call) { return call.id == id; });
    if (found == held_.end() || found->turn_key != turn_key) return false;
    held_.erase(found);
    if (decision == HeldDecision::Approve) approvals_[id] = now + kHeldLifetime;
  }
  notify(turn_key);
  return true;
}

}  // namespace vesk::desktop::bots
