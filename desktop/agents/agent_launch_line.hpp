// The line typed into a terminal to start an agent: its program, the permission-skipping flag
// when wanted, the reasoning effort for the agents that take one, then the user's launch
// arguments for it (trimmed, as written).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/agent_forms/small_forms.hpp"
#include "core/agents/harness.hpp"

namespace vesk::desktop::agents {

std::string build_agent_launch_line(
    core::agents::HarnessId harness, bool skip_permissions,
    const std::map<core::agents::HarnessId, std::string>& arguments,
    std::optional<core::agent_forms::AgentEffort> effort = std::nullopt);

}  // namespace vesk::desktop::agents
