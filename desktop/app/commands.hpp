// What the desktop program offers the front end: every command whose body is real and every event
// whose sender exists. Each subsystem adds its own here as it comes.
#pragma once

#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::app {

ipc::CommandTable build_command_table();

// Records the payload type of every event whose sender exists.
void declare_events(ipc::EventRegistry& registry);

}  // namespace vesk::desktop::app
