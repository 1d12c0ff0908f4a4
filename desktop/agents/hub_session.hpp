// How a terminal session meets the hook hub: its hook events go to its agent monitor while it is
// registered; it is forgotten when its start fails or it is closed.
#pragma once

#include <memory>
#include <string>

#include "core/agents/hook_hub.hpp"
#include "desktop/agents/agent_monitor.hpp"

namespace vesk::desktop::agents {

// Registers the session with the hub (when there is one) so that its hook events reach the
// monitor; destruction forgets it again unless `keep` was called: a start that fails leaves
// nothing behind.
class HubSessionRegistration {
 public:
  HubSessionRegistration(std::shared_ptr<const core::agents::Hub> hub, std::string session_id,
                         std::shared_ptr<AgentMonitorSender> sender);
  ~HubSessionRegistration();
  HubSessionRegistration(const HubSessionRegistration&) = delete;
  HubSessionRegistration& operator=(const HubSessionRegistration&) = delete;

  void keep() { kept_ = true; }

 private:
  std::shared_ptr<const core::agents::Hub> hub_;
  std::string session_id_;
  bool kept_ = false;
};

void forget_hub_session(const std::shared_ptr<const core::agents::Hub>& hub,
                        const std::string& session_id);

// True while a tool call made from the session runs at the hub.
bool hub_tool_call_running(const std::shared_ptr<const core::agents::Hub>& hub,
                           const std::string& session_id);

}  // namespace vesk::desktop::agents
