// Whether an accepted peer is on this computer: IPv4 127.0.0.0/8 or IPv6 ::1.
#pragma once

#include <sys/socket.h>

namespace vesk::core::net {

bool is_loopback_peer(const sockaddr_storage& peer);

}  // namespace vesk::core::net
