// The connected socket to the host, shared by the link (which writes) and its reading thread.
#pragma once

#include <atomic>

#include "pty_daemon/unix_socket.hpp"

namespace vesk::desktop::browser {

struct LinkConnection {
  pty_daemon::Fd socket;
  // Set once by the reading thread when the stream ends or a line is bad; never cleared.
  std::atomic<bool> closed{false};
};

}  // namespace vesk::desktop::browser
