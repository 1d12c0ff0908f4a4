#include "desktop/orchestration/agent_tool_router.hpp"

#include "core/error/whole_text.hpp"
#include "desktop/orchestration/tool_dispatch.hpp"
#include "desktop/orchestration/work_origin.hpp"

namespace vesk::desktop::orchestration {

AgentToolRouter::AgentToolRouter(Handler browser,
                                 std::shared_ptr<OrchestrationService> orchestration)
    : browser_(std::move(browser)), orchestration_(std::move(orchestration)) {}

void AgentToolRouter::set_bot_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  bot_ = std::move(handler);
}

void AgentToolRouter::set_trigger_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  trigger_ = std::move(handler);
}

json::Value AgentToolRouter::route(const std::string& session_id, const std::string& agent,
                                   const std::string& tool, const json::Value& arguments) const {
  Handler bot;
  Handler trigger;
  {
    std::lock_guard lock(mutex_);
    bot = bot_;
    trigger = trigger_;
  }
  try {
    const auto origin = parse_work_origin(session_id);
    if (origin && !origin->channel && is_auto_conversation_id(origin->conversation_id)) {
      if (!trigger) {
        // The router's own answer puts isError first; the orchestration's put content first.
        return json::Object{
            {"isError", true},
            {"content", json::Array{json::Object{
                            {"type", "text"}, {"text", "The trigger runtime is unavailable."}}}}};
      }
      return trigger(session_id, agent, tool, arguments);
    }
    if (bot && tool.starts_with("bot_")) return bot(session_id, agent, tool, arguments);
    if (tool.starts_with("vesk_")) {
      return run_orchestration_tool(*orchestration_, session_id, tool, arguments);
    }
    return browser_(session_id, agent, tool, arguments);
  } catch (const std::exception& error) {
    return tool_result_json(core::error_message(error), true);
  }
}

AgentToolRouter::Handler unavailable_tool_handler() {
  return [](const std::string&, const std::string&, const std::string&, const json::Value&) {
    return tool_result_json("Vesk is busy or not ready yet. Try again in a moment.", true);
  };
}

}  // namespace vesk::desktop::orchestration
