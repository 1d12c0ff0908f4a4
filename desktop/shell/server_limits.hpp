// What one loopback server holds for its connections, so that neither a burst of calls, a page
// that stops reading nor a crowd of idle connections can take its memory or its descriptors.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vesk::desktop::shell {

struct ServerLimits {
  // Open HTTP connections of this user's peers (the kernel's owner of the peer's socket) that
  // have not become a page's socket; more are closed when accepted.
  uint32_t http_connections = 64;
  // The same for peers of other local users, apart: they can never take this user's slots.
  uint32_t other_user_connections = 16;
  // Time to read one request, headers included; a kept-alive connection waits as long for the
  // next. An idle or trickling client gives its slot back after it.
  std::chrono::milliseconds request_timeout{5'000};
  // Pause before accepting again after accept failed (descriptors or kernel buffers ran out).
  std::chrono::milliseconds accept_retry{100};
  // Calls of one socket read but not yet answered on the wire; while that many are, the socket is
  // not read.
  size_t calls_in_flight = 128;
  // Unsent answers and events of one socket past which it is closed; unsent channel output past
  // which the channel's sender waits.
  size_t unsent_bytes = 16u << 20;
  // Largest message a page may send; a larger one closes its socket with 1009.
  size_t message_bytes = 64u << 20;

  // No bound on calls in flight and unsent bytes (the benchmark's reference).
  static ServerLimits unbounded();
};

}  // namespace vesk::desktop::shell
