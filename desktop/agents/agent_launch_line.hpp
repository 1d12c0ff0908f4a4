// The line typed into a terminal to start an agent: its program, the permission-skipping flag
// when wanted, then the user's launch arguments for it (trimmed, as written).
#pragma once

#include <map>
#include <string>

#include "core/agents/harness.hpp"

namespace vesk::desktop::agents {

std::string build_agent_launch_line(core::agents::HarnessId harness, bool skip_permissions,
                                    const std::map<core::agents::HarnessId, std::string>& arguments);

}  // namespace vesk::desktop::agents
