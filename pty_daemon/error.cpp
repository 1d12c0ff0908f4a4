#include "pty_daemon/error.hpp"

#include <cstring>

namespace vesk::pty_daemon {

DaemonError os_error(const std::string& what, int err) {
  return DaemonError(DaemonError::Kind::Io, what + ": " + std::strerror(err));
}

}  // namespace vesk::pty_daemon
