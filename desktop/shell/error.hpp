// The desktop shell's one failure type: a kind and a complete sentence.
#pragma once

#include <stdexcept>
#include <string>

namespace vesk::desktop::shell {

enum class ShellErrorKind {
  AssetNotFound,   // not even the page is in the asset table (a broken build)
  Io,              // a file, socket or system call failed
  AlreadyRunning,  // another instance holds the application data folder
  Window,          // the window layer could not start
  BrokenBuild,     // a constant fixed at build time does not parse
};

class ShellError : public std::runtime_error {
 public:
  ShellError(ShellErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  ShellErrorKind kind() const { return kind_; }

 private:
  ShellErrorKind kind_;
};

// "<what>: <strerror(errno)>" as an Io error.
[[noreturn]] void throw_errno(const std::string& what);

}  // namespace vesk::desktop::shell
