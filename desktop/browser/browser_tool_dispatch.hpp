// Carrying out one browser tool on the agent's page, once the entry has found the page, checked
// access and taken the page's agent lock: the tool's arguments read, the page driven through
// host commands, DevTools calls and element actions, waits for the page to settle, and the
// answer written for the agent.
#pragma once

#include "core/agents/browser_tools.hpp"
#include "core/json/value.hpp"
#include "desktop/browser/agent_tool.hpp"

namespace vesk::desktop::browser {

// Throws AgentToolError or BrowserError.
ToolAnswer dispatch_browser_tool(const BrowserToolContext& context,
                                 core::agents::BrowserToolKind tool,
                                 const core::json::Value& arguments);

}  // namespace vesk::desktop::browser
