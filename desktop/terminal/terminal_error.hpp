// The error of every terminal operation, with the fixed texts the front end shows. The command
// layer answers NotFound as `terminalNotFound`, Exited as `terminalNotRunning`, any other as
// `terminal`.
#pragma once

#include <stdexcept>
#include <string>

#include "core/error/whole_text.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::terminal {

class TerminalError : public std::runtime_error, public core::WholeTextError {
 public:
  enum class Kind { NotFound, Exited, MissingWorkingDirectory, InvalidSize, Spawn, Io, Other };

  static TerminalError not_found(const std::string& id);
  static TerminalError exited();
  static TerminalError missing_working_directory(const std::string& path);
  static TerminalError invalid_size();
  static TerminalError spawn(const std::string& reason);
  static TerminalError io(const std::string& reason);
  // The same with the error's own text: the system's description of a failed call, without the
  // words of the code that made it.
  static TerminalError spawn(const std::exception& error);
  static TerminalError io(const std::exception& error);
  static TerminalError other(const std::string& text);

  Kind kind() const { return kind_; }
  ipc::AppError to_app_error() const;

 private:
  TerminalError(Kind kind, std::string text)
      : std::runtime_error(text), WholeTextError(std::move(text)), kind_(kind) {}
  Kind kind_;
};

}  // namespace vesk::desktop::terminal
