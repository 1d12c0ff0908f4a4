#include "server/frame_io.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/json/error.hpp"

namespace vesk::server {
namespace {

// One lock for everything this process writes to the session's output.
std::recursive_mutex& output_lock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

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
      throw rpc::FrameError::stream(std::strerror(errno));
    }
    buffer_.resize(static_cast<size_t>(got));
    if (got == 0) {
      if (done == 0 && end_allowed) return false;
      throw rpc::FrameError::stream("failed to fill whole buffer");
    }
  }
  return true;
}

std::optional<rpc::Frame> FrameReader::read_frame() {
  unsigned char prefix[4];
  if (!read_exact(reinterpret_cast<char*>(prefix), 1, true)) return std::nullopt;
  read_exact(reinterpret_cast<char*>(prefix) + 1, 3, false);
  const uint32_t length = (uint32_t{prefix[0]} << 24) | (uint32_t{prefix[1]} << 16) |
                          (uint32_t{prefix[2]} << 8) | uint32_t{prefix[3]};
  if (length == 0 || length > rpc::kMaxFrameBody) throw rpc::FrameError::too_large();
  std::string payload(length, '\0');
  read_exact(payload.data(), length, false);
  return rpc::decode_frame(payload);
}

EncodedFrame encode_frame_within(const rpc::Frame& frame, size_t limit) {
  EncodedFrame out;
  try {
    out.json = core::json::to_string(frame);
  } catch (const core::json::Error& e) {
    throw rpc::FrameError::json(e.what());
  }
  if (out.json.size() > limit || out.json.size() > rpc::kMaxFrameBody) {
    throw rpc::FrameError::too_large();
  }
  const auto n = static_cast<uint32_t>(out.json.size());
  out.prefix = {static_cast<char>((n >> 24) & 0xff), static_cast<char>((n >> 16) & 0xff),
                static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff)};
  return out;
}

void write_locked(int fd, const EncodedFrame& frame) {
  std::lock_guard guard(output_lock());
  const size_t total = 4 + frame.json.size();
  size_t done = 0;
  while (done < total) {
    iovec parts[2];
    int count = 0;
    if (done < 4) {
      parts[count++] = {const_cast<char*>(frame.prefix.data() + done), 4 - done};
      parts[count++] = {const_cast<char*>(frame.json.data()), frame.json.size()};
    } else {
      parts[count++] = {const_cast<char*>(frame.json.data() + (done - 4)), total - done};
    }
    const ssize_t wrote = ::writev(fd, parts, count);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw rpc::FrameError::stream(std::strerror(errno));
    }
    done += static_cast<size_t>(wrote);
  }
}

void write_raw_frame(int fd, const rpc::Frame& frame) {
  write_locked(fd, encode_frame_within(frame, rpc::kMaxFrameBody));
}

}  // namespace vesk::server
