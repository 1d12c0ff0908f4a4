#include "desktop/bots/mcp/gate_startup.hpp"

#include <memory>

#include "core/agents/hook_hub.hpp"
#include "desktop/bots/mcp/approval_records.hpp"
#include "desktop/bots/mcp/approval_rules_store.hpp"
#include "desktop/bots/mcp/gate.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::bots {

void start_mcp_gate(ipc::AppHandle& app, const std::filesystem::path& home) {
  auto gate = std::make_shared<McpGate>();
  gate->set_notifier([&app](const std::string& turn_key) {
    // A key of another form names no conversation the screens show.
    const auto changed = conversation_of_turn_key(turn_key);
    if (!changed) return;
    try {
      ipc::emit(app, *changed);
    } catch (const std::exception&) {
    }
  });
  if (auto hub = app.states().get<core::agents::Hub>(); hub && hub->shared) {
    std::weak_ptr<McpGate> weak = gate;
    hub->shared->set_gate_handler(
        [weak](const std::string& session, const core::json::Value& hook) {
          auto held = weak.lock();
          if (!held) return core::agents::GateDecision{false, std::string(kGateNoTurn)};
          return held->decide(session, hook);
        });
  }
  app.states().manage(std::move(gate));
  app.states().manage(
      std::make_shared<ApprovalRulesStore>(home / std::string(kApprovalRulesFileName)));
}

}  // namespace vesk::desktop::bots
