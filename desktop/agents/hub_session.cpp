#include "desktop/agents/hub_session.hpp"

namespace vesk::desktop::agents {

HubSessionRegistration::HubSessionRegistration(std::shared_ptr<const core::agents::Hub> hub,
                                               std::string session_id,
                                               std::shared_ptr<AgentMonitorSender> sender)
    : hub_(std::move(hub)), session_id_(std::move(session_id)) {
  if (!hub_ || !hub_->shared) return;
  hub_->shared->register_session(
      session_id_,
      [sender = std::move(sender)](HarnessId harness, const core::json::Value& payload) {
        sender->send(monitor_message::Hook{payload, harness});
        return true;
      });
}

HubSessionRegistration::~HubSessionRegistration() {
  if (!kept_) forget_hub_session(hub_, session_id_);
}

void forget_hub_session(const std::shared_ptr<const core::agents::Hub>& hub,
                        const std::string& session_id) {
  if (hub && hub->shared) hub->shared->forget_session(session_id);
}

bool hub_tool_call_running(const std::shared_ptr<const core::agents::Hub>& hub,
                           const std::string& session_id) {
  return hub && hub->shared && hub->shared->tool_call_in_progress(session_id);
}

}  // namespace vesk::desktop::agents
