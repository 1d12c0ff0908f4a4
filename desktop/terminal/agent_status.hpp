// What the user sees of an agent session, as the terminal code names it.
#pragma once

#include "core/agents/agent_status.hpp"

namespace vesk::desktop::terminal {

using core::agents::AgentStatus;

}  // namespace vesk::desktop::terminal
