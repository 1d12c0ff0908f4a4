#include "core/agents/hook_signal.hpp"

#include <array>
#include <utility>

namespace vesk::core::agents {
namespace {

using Signal = std::optional<HookSignal>;

// The string member `key` of `payload`; null when absent or not a string.
const std::string* string_member(const json::Value& payload, std::string_view key) {
  const json::Value* member = payload.get(key);
  return member && member->is_string() ? &member->as_string() : nullptr;
}

// The string at a JSON pointer of plain member names ("/a/b"); null when a step is missing or
// not an object, or the end is not a string.
const std::string* string_at(const json::Value& payload,
                             std::initializer_list<std::string_view> path) {
  const json::Value* at = &payload;
  for (std::string_view key : path) {
    at = at->get(key);
    if (!at) return nullptr;
  }
  return at->is_string() ? &at->as_string() : nullptr;
}

bool is(const std::string* text, std::string_view expected) {
  return text && *text == expected;
}

template <size_t N>
Signal look_up(const std::string* name,
               const std::array<std::pair<std::string_view, HookSignal>, N>& table) {
  if (!name) return std::nullopt;
  for (const auto& [key, signal] : table) {
    if (*name == key) return signal;
  }
  return std::nullopt;
}

Signal claude_hook_signal(const json::Value& payload) {
  const std::string* event = string_member(payload, "hook_event_name");
  if (is(event, "SessionStart")) {
    const std::string* source = string_member(payload, "source");
    if (is(source, "startup") || is(source, "resume") || is(source, "clear")) {
      return HookSignal::Started;
    }
    return std::nullopt;
  }
  if (is(event, "PreToolUse")) {
    return is(string_member(payload, "tool_name"), "AskUserQuestion") ? HookSignal::NeedsYou
                                                                      : HookSignal::Working;
  }
  static constexpr std::array<std::pair<std::string_view, HookSignal>, 7> kTable = {{
      {"UserPromptSubmit", HookSignal::Working},
      {"PostToolUse", HookSignal::Working},
      {"PostToolUseFailure", HookSignal::Working},
      {"PermissionRequest", HookSignal::NeedsYou},
      {"Stop", HookSignal::Done},
      {"StopFailure", HookSignal::Done},
      {"SessionEnd", HookSignal::Ended},
  }};
  return look_up(event, kTable);
}

Signal codex_hook_signal(const json::Value& payload) {
  static constexpr std::array<std::pair<std::string_view, HookSignal>, 8> kTable = {{
      {"SessionStart", HookSignal::Started},
      {"UserPromptSubmit", HookSignal::Working},
      {"PreToolUse", HookSignal::Working},
      {"PostToolUse", HookSignal::Working},
      {"PermissionRequest", HookSignal::NeedsYou},
      {"Stop", HookSignal::Done},
      {"Interrupt", HookSignal::Done},
      {"SessionEnd", HookSignal::Ended},
  }};
  return look_up(string_member(payload, "hook_event_name"), kTable);
}

Signal opencode_status_signal(const json::Value& payload) {
  const std::string* status = string_at(payload, {"properties", "status", "type"});
  if (!status) status = string_at(payload, {"properties", "status"});
  if (!status) return std::nullopt;
  if (*status == "idle") return HookSignal::Done;
  static constexpr std::array<std::string_view, 7> kBusy = {
      "busy", "retry", "active", "pending", "running", "working", "streaming"};
  for (std::string_view busy : kBusy) {
    if (*status == busy) return HookSignal::Working;
  }
  return std::nullopt;
}

Signal opencode_hook_signal(const json::Value& payload) {
  const std::string* type = string_member(payload, "type");
  if (is(type, "session.status")) return opencode_status_signal(payload);
  if (is(type, "vesk.session.status")) {
    static constexpr std::array<std::pair<std::string_view, HookSignal>, 5> kStates = {{
        {"ready", HookSignal::Started},
        {"working", HookSignal::Working},
        {"needsYou", HookSignal::NeedsYou},
        {"finished", HookSignal::Done},
        {"unknown", HookSignal::Unknown},
    }};
    return look_up(string_at(payload, {"properties", "state"}), kStates);
  }
  static constexpr std::array<std::pair<std::string_view, HookSignal>, 6> kTable = {{
      {"session.created", HookSignal::Started},
      {"session.idle", HookSignal::Done},
      {"session.error", HookSignal::Done},
      {"session.deleted", HookSignal::Ended},
      {"permission.asked", HookSignal::NeedsYou},
      {"permission.replied", HookSignal::Working},
  }};
  return look_up(type, kTable);
}

Signal omp_hook_signal(const json::Value& payload) {
  static constexpr std::array<std::pair<std::string_view, HookSignal>, 9> kTable = {{
      {"session_start", HookSignal::Started},
      {"agent_start", HookSignal::Working},
      {"tool_call", HookSignal::Working},
      {"tool_execution_start", HookSignal::Working},
      {"tool_approval_resolved", HookSignal::Working},
      {"tool_approval_requested", HookSignal::NeedsYou},
      {"agent_end", HookSignal::Done},
      {"agent_settled", HookSignal::Done},
      {"session_shutdown", HookSignal::Ended},
  }};
  return look_up(string_member(payload, "hook_event_name"), kTable);
}

}  // namespace

bool is_agent_session_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<HookSignal> parse_hook_event(HarnessId harness, const json::Value& payload) {
  if (!payload.is_object()) return std::nullopt;
  switch (harness) {
    case HarnessId::Claude:
      return claude_hook_signal(payload);
    case HarnessId::Codex:
      return codex_hook_signal(payload);
    case HarnessId::Opencode:
      return opencode_hook_signal(payload);
    case HarnessId::Omp:
      return omp_hook_signal(payload);
  }
  return std::nullopt;
}

std::optional<std::string> parse_hook_session_id(HarnessId harness, const json::Value& payload) {
  if (!payload.is_object()) return std::nullopt;
  const std::string* candidate = nullptr;
  switch (harness) {
    case HarnessId::Claude:
    case HarnessId::Codex:
      candidate = string_member(payload, "session_id");
      break;
    case HarnessId::Opencode:
      candidate = is(string_member(payload, "type"), "vesk.session.status")
                      ? string_at(payload, {"properties", "sessionID"})
                      : string_at(payload, {"properties", "info", "id"});
      break;
    case HarnessId::Omp:
      break;
  }
  if (!candidate || !is_agent_session_id(*candidate)) return std::nullopt;
  return *candidate;
}

std::optional<uint64_t> hook_event_order(const json::Value& payload) {
  const json::Value* order = payload.get(kHookOrderMember);
  if (order == nullptr || order->kind() != json::Value::Kind::U64) return std::nullopt;
  return order->as_u64();
}

}  // namespace vesk::core::agents
