// The part of the terminal event sink that session records, agent monitors and title followers
// use: exits, agent status, the agent's own session id, closing and titles. The terminal
// manager's full sink (which also carries output and creation) extends it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/agents/agent_status.hpp"
#include "core/agents/harness.hpp"

namespace vesk::desktop::agents {

using core::agents::AgentStatus;
using core::agents::HarnessId;

class SessionEventSink {
 public:
  virtual ~SessionEventSink() = default;

  virtual void emit_terminal_exit(const std::string& id, std::optional<int32_t> exit_code) = 0;
  // The process ended but the session can be reconnected.
  virtual void emit_terminal_exit_reconnectable(const std::string& id,
                                                std::optional<int32_t> exit_code) = 0;
  // The terminal daemon went away: the session's program ended with it, without an exit code.
  // Reported as such an exit unless the sink tells the two apart.
  virtual void emit_terminal_process_lost(const std::string& id) {
    emit_terminal_exit(id, std::nullopt);
  }
  virtual void emit_agent_status_changed(const std::string& id, std::optional<HarnessId> harness,
                                         std::optional<AgentStatus> status) = 0;
  // The monitor took a hook event that its relay stamped `order` (core/agents/hook_signal.hpp):
  // the statuses it reports from now on follow from no older event. The sink that keeps statuses
  // in the terminal daemon keeps the stamp beside them.
  virtual void agent_hook_order_taken(const std::string& /*id*/, uint64_t /*order*/) {}
  // The agent in the session reported its own session id (the resume id).
  virtual void agent_session_id_seen(const std::string& id, HarnessId harness,
                                     const std::string& resume_id) = 0;
  virtual void emit_terminal_closed(const std::string& id) = 0;
  virtual void emit_terminal_title_changed(const std::string& id, const std::string& title) = 0;
};

}  // namespace vesk::desktop::agents
