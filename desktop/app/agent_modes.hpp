// The run modes that agent tools start: the hook relay and approval gate (--agent-hook,
// --agent-gate) and the tool transport (--cli). They open no window and touch none of the
// desktop's state; only the relay's fallback reaches the terminal daemon.
#pragma once

#include <span>
#include <string>

#include "core/agents/tool_transport.hpp"

namespace vesk::desktop::app {

// args[0] is "--agent-hook" or "--agent-gate"; always 0.
int run_agent_hook_mode(std::span<const std::string> args);

// args[0] is "--cli"; the exit code of the call. `list` prints the agents' tools, the list of
// every session that is no bot's.
int run_tool_cli_mode(std::span<const std::string> args);

// The same with the listing that `list_tools` gives for the calling session.
int run_tool_cli_mode(std::span<const std::string> args,
                      const core::agents::ToolListSource& list_tools);

}  // namespace vesk::desktop::app
