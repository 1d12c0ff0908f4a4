// What the user sees of an agent session: working, waiting for the user, finished and not yet
// looked at, idle, or not known.
#pragma once

#include "core/json/json.hpp"

namespace vesk::desktop::terminal {
namespace json = vesk::core::json;

enum class AgentStatus { Working, NeedsYou, Done, Idle, Unknown };
VESK_JSON_UNIT_ENUM(AgentStatus,
    .module("vesk_core::agents::agent_status")
    .rename(json::Rename::Camel)
    .variants(VESK_UNIT(Working), VESK_UNIT(NeedsYou), VESK_UNIT(Done), VESK_UNIT(Idle),
              VESK_UNIT(Unknown)))

}  // namespace vesk::desktop::terminal
