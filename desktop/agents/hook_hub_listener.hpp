// The hook hub's TCP side in the desktop program: a listener on 127.0.0.1 at a port the system
// picks, whose thread "agent-hook-listener" hands every accepted connection to the hub.
#pragma once

#include <memory>

#include "core/agents/hook_hub.hpp"
#include "core/agents/hub_listener.hpp"

namespace vesk::desktop::agents {

struct StartedHub {
  std::shared_ptr<core::agents::Hub> hub;
  std::shared_ptr<core::agents::HubListener> listener;  // null when the hub does not listen
};

// Binds and starts the listener. Never fails: a hub that cannot listen comes back with its reason
// (and the failure is logged).
StartedHub start_hook_hub();

}  // namespace vesk::desktop::agents
