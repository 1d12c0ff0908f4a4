#include "core/agents/hook_hub.hpp"

#include <limits>

namespace vesk::core::agents {

HubState::HubState() : token_(json::Uuid::v4().to_string()) {}

void HubState::register_session(const std::string& session_id, HookSink sink) {
  auto shared = std::make_shared<const HookSink>(std::move(sink));
  std::lock_guard lock(sessions_mutex_);
  sessions_.insert_or_assign(session_id, std::move(shared));
}

void HubState::forget_session(const std::string& session_id) {
  std::shared_ptr<const HookSink> released;  // released after the unlock
  std::lock_guard lock(sessions_mutex_);
  if (auto found = sessions_.find(session_id); found != sessions_.end()) {
    released = std::move(found->second);
    sessions_.erase(found);
  }
}

bool HubState::has_session(const std::string& session_id) const {
  std::lock_guard lock(sessions_mutex_);
  return sessions_.contains(session_id);
}

void HubState::set_tool_handler(ToolHandler handler) {
  auto shared = std::make_shared<const ToolHandler>(std::move(handler));
  std::lock_guard lock(tool_mutex_);
  tool_handler_.swap(shared);
}

void HubState::set_gate_handler(GateHandler handler) {
  auto shared = std::make_shared<const GateHandler>(std::move(handler));
  std::lock_guard lock(gate_mutex_);
  gate_handler_.swap(shared);
}

bool HubState::deliver_hook(const std::string& session_id, HarnessId harness,
                            const json::Value& payload) {
  std::shared_ptr<const HookSink> sink;
  {
    std::lock_guard lock(sessions_mutex_);
    auto found = sessions_.find(session_id);
    if (found == sessions_.end()) return false;
    sink = found->second;
  }
  return (*sink)(harness, payload);
}

std::variant<json::Value, HubRefusal> HubState::call_tool(const std::string& session_id,
                                                          const std::string& agent,
                                                          const std::string& tool,
                                                          const json::Value& arguments) {
  if (!has_session(session_id)) return HubRefusal::NotFound;
  std::shared_ptr<const ToolHandler> handler;
  {
    std::lock_guard lock(tool_mutex_);
    handler = tool_handler_;
  }
  if (!handler) return HubRefusal::Unavailable;
  adjust_active_tool_calls(session_id, +1);
  struct Finished {
    HubState& hub;
    const std::string& id;
    ~Finished() { hub.adjust_active_tool_calls(id, -1); }
  } finished{*this, session_id};
  return (*handler)(session_id, agent, tool, arguments);
}

std::variant<GateDecision, HubRefusal> HubState::ask_gate(const std::string& session_id,
                                                          const json::Value& payload) {
  if (!has_session(session_id)) return HubRefusal::NotFound;
  std::shared_ptr<const GateHandler> handler;
  {
    std::lock_guard lock(gate_mutex_);
    handler = gate_handler_;
  }
  if (!handler) return HubRefusal::Unavailable;
  return (*handler)(session_id, payload);
}

bool HubState::tool_call_in_progress(const std::string& session_id) const {
  std::lock_guard lock(active_mutex_);
  return active_tool_calls_.contains(session_id);
}

void HubState::adjust_active_tool_calls(const std::string& session_id, int delta) {
  std::lock_guard lock(active_mutex_);
  auto found = active_tool_calls_.find(session_id);
  const uint32_t count = found == active_tool_calls_.end() ? 0 : found->second;
  uint32_t next = count;
  if (delta > 0 && count < std::numeric_limits<uint32_t>::max()) ++next;
  if (delta < 0 && count > 0) --next;
  if (next == 0) {
    if (found != active_tool_calls_.end()) active_tool_calls_.erase(found);
  } else {
    active_tool_calls_[session_id] = next;
  }
}

void HubState::set_hub_file(std::filesystem::path path) {
  std::lock_guard lock(file_mutex_);
  hub_file_ = std::move(path);
}

std::optional<std::filesystem::path> HubState::hub_file() const {
  std::lock_guard lock(file_mutex_);
  return hub_file_;
}

HubStatus hub_status_of(const Hub& hub) {
  return HubStatus{hub.listening, hub.listening ? std::nullopt : hub.reason};
}

std::vector<std::pair<std::string, std::string>> hub_session_environment(
    const Hub& hub, const std::string& session_id) {
  if (!hub.listening || !hub.shared) return {};
  const auto file = hub.shared->hub_file();
  return {{"VESK_SESSION_ID", session_id},
          {"VESK_HOOK_TOKEN", hub.shared->token()},
          {"VESK_HOOK_PORT", std::to_string(hub.port)},
          {"VESK_HUB_FILE", file ? file->string() : std::string()}};
}

}  // namespace vesk::core::agents
