// The remote hosts' part of the program's orderly exit.
#pragma once

#include "desktop/remote/host_registry_state.hpp"

namespace vesk::desktop::remote {

// Stops every preview, ends every SSH console (no console opens afterwards), then closes every
// host entry in ascending host-ID order and waits for their ssh children to be reaped: no ssh
// outlives the program. Remote terminals end with their host's entry. Last, every background
// worker is signalled, then waited for.
void shut_down_remote(RemoteState& state);

}  // namespace vesk::desktop::remote
