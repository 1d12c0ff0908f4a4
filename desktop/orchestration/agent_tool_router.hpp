// The one router of agent and bot tool calls: a bot turn of an automatic conversation goes to the
// trigger handler whatever the tool, a `bot_` tool to the bot handler, a `vesk_` tool to the
// orchestration, and anything else to the browser tool handler (the default route).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/json/value.hpp"

namespace vesk::desktop::orchestration {

class OrchestrationService;

class AgentToolRouter {
 public:
  // (session id, agent, tool, arguments) -> a tool result.
  using Handler = std::function<core::json::Value(const std::string&, const std::string&,
                                                  const std::string&, const core::json::Value&)>;

  AgentToolRouter(Handler browser, std::shared_ptr<OrchestrationService> orchestration);

  // Each replaces an earlier one.
  void set_bot_handler(Handler handler);
  void set_trigger_handler(Handler handler);

  // Never throws.
  core::json::Value route(const std::string& session_id, const std::string& agent,
                          const std::string& tool, const core::json::Value& arguments) const;

 private:
  Handler browser_;
  std::shared_ptr<OrchestrationService> orchestration_;
  mutable std::mutex mutex_;
  Handler bot_;
  Handler trigger_;
};

// The default route until browser tools have a handler of their own: a failure with the text
// an agent gets when Vesk cannot take the call yet.
AgentToolRouter::Handler unavailable_tool_handler();

}  // namespace vesk::desktop::orchestration
