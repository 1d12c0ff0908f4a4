#include "desktop/terminal/terminal_error.hpp"

#include "core/json/text.hpp"
#include "pty_daemon/error.hpp"

namespace vesk::desktop::terminal {

TerminalError TerminalError::not_found(const std::string& id) {
  return {Kind::NotFound, "terminal not found: " + core::json::text::shown_value(id)};
}
TerminalError TerminalError::exited() {
  return {Kind::Exited, "the terminal process has exited"};
}
TerminalError TerminalError::missing_working_directory(const std::string& path) {
  return {Kind::MissingWorkingDirectory,
          "working directory does not exist: " + core::json::text::shown_value(path)};
}
TerminalError TerminalError::invalid_size() {
  return {Kind::InvalidSize, "terminal size must be at least 1x1"};
}
TerminalError TerminalError::spawn(const std::string& reason) {
  return {Kind::Spawn, "could not start the terminal: " + reason};
}
TerminalError TerminalError::io(const std::string& reason) {
  return {Kind::Io, "terminal I/O failed: " + reason};
}
TerminalError TerminalError::spawn(const std::exception& error) {
  return spawn(pty_daemon::own_text(error));
}
TerminalError TerminalError::io(const std::exception& error) {
  return io(pty_daemon::own_text(error));
}
TerminalError TerminalError::other(const std::string& text) {
  return {Kind::Other, text};
}

ipc::AppError TerminalError::to_app_error() const {
  switch (kind_) {
    case Kind::NotFound:
      return {ipc::IpcErrorKind::TerminalNotFound, message()};
    case Kind::Exited:
      return {ipc::IpcErrorKind::TerminalNotRunning, message()};
    default:
      return {ipc::IpcErrorKind::Terminal, message()};
  }
}

}  // namespace vesk::desktop::terminal
