// What the user sees for an agent session.
#pragma once

#include "core/json/json.hpp"

namespace vesk::core::agents {

namespace json = vesk::core::json;

// `Done`: the agent finished and nobody has looked at the session yet. `Unknown`: no
// authoritative signal has arrived (no hook event, and the agent's job is not in the foreground).
enum class AgentStatus { Working, NeedsYou, Done, Idle, Unknown };
VESK_JSON_UNIT_ENUM(AgentStatus,
                    .module("vesk_core::agents::agent_status")
                        .doc(" What the user sees for an agent session. `Done` means it finished "
                             "and nobody has looked yet.\n"
                             " `Unknown` means no authoritative signal has arrived (no hook, and "
                             "its job is not in the "
                             "foreground).")
                        .variants(VESK_UNIT(Working), VESK_UNIT(NeedsYou), VESK_UNIT(Done),
                                  VESK_UNIT(Idle), VESK_UNIT(Unknown)))

}  // namespace vesk::core::agents
