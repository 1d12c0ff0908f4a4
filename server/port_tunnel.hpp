// A port tunnel: one stream channel of the session joined to a TCP connection to a port on the
// host's loopback interface (127.0.0.1, else ::1). The desktop's `tunnelData` is written to the
// socket and answered with one `tunnelCredit` each; what the service sends comes back as
// `tunnelData` events under the channel's credits, ended by `tunnelClosed` or `tunnelError`.
// `tunnelClose` ends only the writing half, so the service's remaining output still arrives.
#pragma once

#include "server/stdio_session.hpp"

namespace vesk::server {

// Serves the tunnel until the service or the desktop ends it, or a send fails. The socket's
// reading side runs on a detached thread of its own.
void run_port_tunnel(const StreamContext& stream, const rpc::message::TunnelOpen& open);

}  // namespace vesk::server
