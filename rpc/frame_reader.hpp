// Reading frames from one file descriptor (a pipe or socket) through a buffer of its own: both
// ends of the link read the same wire form.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "rpc/frame.hpp"

namespace vesk::rpc {

// Reads frames from one file descriptor through its own buffer.
class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}
  // The next frame; none when the stream ended cleanly before its first length byte. Throws
  // FrameError: Stream (read failure, end inside a frame), TooLarge (length 0 or above the
  // limit, nothing more read), Json (a payload that is not one Frame).
  std::optional<Frame> read_frame();

 private:
  // Fills `out` completely; false when the stream ended before the first byte of it.
  bool read_exact(char* out, size_t size, bool end_allowed);
  int fd_;
  std::string buffer_;
  size_t used_ = 0;
};

}  // namespace vesk::rpc
