#include "rpc/frame_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesk::rpc {

bool FrameReader::read_exact(char* out, size_t size, bool end_allowed) {
  size_t done = 0;
  while (done < size) {
    if (used_ < buffer_.size()) {
      const size_t take = std::min(size - done, buffer_.size() - used_);
      std::memcpy(out + done, buffer_.data() + used_, take);
      used_ += take;
      done += take;
      continue;
    }
    buffer_.resize(64 * 1024);
    used_ = 0;
    ssize_t got;
    do {
      got = ::read(fd_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      buffer_.clear();
      throw FrameError::stream(std::strerror(errno));
    }
    buffer_.resize(static_cast<size_t>(got));
    if (got == 0) {
      if (done == 0 && end_allowed) return false;
      throw FrameError::stream("failed to fill whole buffer");
    }
  }
  return true;
}

std::optional<Frame> FrameReader::read_frame() {
  unsigned char prefix[4];
  if (!read_exact(reinterpret_cast<char*>(prefix), 1, true)) return std::nullopt;
  read_exact(reinterpret_cast<char*>(prefix) + 1, 3, false);
  const uint32_t length = (uint32_t{prefix[0]} << 24) | (uint32_t{prefix[1]} << 16) |
                          (uint32_t{prefix[2]} << 8) | uint32_t{prefix[3]};
  if (length == 0 || length > kMaxFrameBody) throw FrameError::too_large();
  std::string payload(length, '\0');
  read_exact(payload.data(), length, false);
  return decode_frame(payload);
}

}  // namespace vesk::rpc
