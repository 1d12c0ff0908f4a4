#include "pty_daemon/error.hpp"

#include <cstring>

namespace vesk::pty_daemon {

DaemonError os_error(const std::string& what, int err, DaemonError::Kind kind) {
  const std::string text = std::strerror(err);
  return DaemonError(kind, what + ": " + text, text);
}

}  // namespace vesk::pty_daemon
