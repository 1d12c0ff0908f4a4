// The failures of the browser host link and of its frame memory, each a complete sentence.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vesk::desktop::browser {

class FrameError : public std::runtime_error {
 public:
  enum class Kind : uint8_t { Memory, NoSuchSlot, TooLarge };

  static FrameError memory(const std::string& why);
  static FrameError released();
  static FrameError no_such_slot(uint32_t slot);
  static FrameError too_large(uint64_t bytes);

  Kind kind() const { return kind_; }

 private:
  FrameError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

class HostLinkError : public std::runtime_error {
 public:
  enum class Kind : uint8_t {
    Start,
    ConnectTimeout,
    ExitedBeforeConnect,
    Link,
    FrameMemory,
    Closed
  };

  static HostLinkError start(const std::string& why);
  static HostLinkError connect_timeout(uint64_t seconds);
  // `wait_status` as waitpid gives it.
  static HostLinkError exited_before_connect(int wait_status);
  static HostLinkError link(const std::string& why);
  static HostLinkError frame_memory(const FrameError& error);
  static HostLinkError closed();

  Kind kind() const { return kind_; }
  // The host's exit code when it exited before connecting; -1 otherwise (a signal included).
  int exit_code() const { return exit_code_; }

 private:
  HostLinkError(Kind kind, const std::string& message, int exit_code = -1)
      : std::runtime_error(message), kind_(kind), exit_code_(exit_code) {}
  Kind kind_;
  int exit_code_;
};

// How a host's end reads in texts: "exit code: 1", or "signal: 9" for a host a signal ended.
std::string exit_status_text(int wait_status);

}  // namespace vesk::desktop::browser
