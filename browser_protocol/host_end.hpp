// The host's end of the link: connects to the socket it was given, maps the frame file, reads
// `ToHost` lines and writes `FromHost` lines (from any thread, one whole line at a time).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "browser_protocol/messages.hpp"
#include "pty_daemon/unix_socket.hpp"

namespace vesk::browser_protocol {

class HostEnd {
 public:
  // Throws std::runtime_error when the socket cannot be reached or the frame file mapped.
  HostEnd(const std::string& socket_path, const std::string& frames_path);
  ~HostEnd();
  HostEnd(const HostEnd&) = delete;
  HostEnd& operator=(const HostEnd&) = delete;

  // The next message; none at the end of the stream. Throws json::Error for a line that is not a
  // message, std::runtime_error when reading fails.
  std::optional<ToHost> next();

  // Throws std::runtime_error when the desktop's end is gone.
  void send(const FromHost& message);
  // The raw bytes, for tests that write what no well-behaved host would.
  void send_raw(std::string_view bytes);

  // The start of a slot of the frame file.
  uint8_t* slot(uint32_t index) const;

 private:
  pty_daemon::Fd socket_;
  pty_daemon::LineReader reader_;
  std::mutex writer_lock_;
  uint8_t* frames_ = nullptr;
};

}  // namespace vesk::browser_protocol
