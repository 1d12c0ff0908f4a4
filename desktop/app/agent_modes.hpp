// The run modes that agent tools start: the hook relay and approval gate (--agent-hook,
// --agent-gate) and the tool transport (--cli). They open no window and touch none of the
// desktop's state; only the relay's fallback reaches the terminal daemon.
#pragma once

#include <span>
#include <string>

namespace vesk::desktop::app {

// args[0] is "--agent-hook" or "--agent-gate"; always 0.
int run_agent_hook_mode(std::span<const std::string> args);

// args[0] is "--cli"; the exit code of the call.
int run_tool_cli_mode(std::span<const std::string> args);

}  // namespace vesk::desktop::app
