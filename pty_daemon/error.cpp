#include "pty_daemon/error.hpp"

#include <cstring>

#include "core/error/whole_text.hpp"

namespace vesk::pty_daemon {

DaemonError os_error(const std::string& what, int err, DaemonError::Kind kind) {
  const std::string text = std::strerror(err);
  return DaemonError(kind, what + ": " + text, text);
}

std::string own_text(const std::exception& error) {
  if (const auto* daemon = dynamic_cast<const DaemonError*>(&error)) return daemon->system_text();
  return core::error_message(error);
}

}  // namespace vesk::pty_daemon
