#include "server/frame_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <variant>

#include "core/json/error.hpp"

namespace vesk::server {
namespace {

// One lock for everything this process writes to the session's output.
std::recursive_mutex& output_lock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

namespace {

// The length prefix of a frame whose JSON is `size` bytes, within `limit`.
std::array<char, 4> length_prefix(size_t size, size_t limit) {
  if (size > limit || size > rpc::kMaxFrameBody) throw rpc::FrameError::too_large();
  const auto n = static_cast<uint32_t>(size);
  return {static_cast<char>((n >> 24) & 0xff), static_cast<char>((n >> 16) & 0xff),
          static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff)};
}

}  // namespace

EncodedFrame encode_frame_within(const rpc::Frame& frame, size_t limit) {
  EncodedFrame out;
  try {
    out.json = core::json::to_string(frame);
  } catch (const core::json::Error& e) {
    throw rpc::FrameError::json(e.message());
  }
  out.prefix = length_prefix(out.json.size(), limit);
  return out;
}

EncodedBody encode_body(const rpc::Message& body) {
  EncodedBody out;
  out.response =
      std::holds_alternative<rpc::ResponseResult>(static_cast<const rpc::Message::variant&>(body));
  try {
    out.json = core::json::to_string(body);
  } catch (const core::json::Error& e) {
    throw rpc::FrameError::json(e.message());
  }
  return out;
}

EncodedFrame frame_around(uint32_t channel, uint64_t seq, uint64_t ack, EncodedBody body,
                          size_t limit) {
  // The frame's own writer gives the text around the body: the frame with a small stand-in body,
  // with the stand-in's text taken out.
  static const std::string stand_in = core::json::to_string(rpc::Message(rpc::message::Ping{}));
  const std::string whole =
      core::json::to_string(rpc::Frame{channel, seq, ack, rpc::message::Ping{}});
  const size_t at = whole.rfind(stand_in);
  if (at == std::string::npos)
    throw rpc::FrameError::json("the frame does not hold its body's text");
  EncodedFrame out;
  out.head = whole.substr(0, at);
  out.tail = whole.substr(at + stand_in.size());
  out.json = std::move(body.json);
  out.prefix = length_prefix(out.head.size() + out.json.size() + out.tail.size(), limit);
  return out;
}

void widen_output_pipe(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

void write_locked(int fd, const EncodedFrame& frame) {
  std::lock_guard guard(output_lock());
  const std::string_view parts[] = {std::string_view(frame.prefix.data(), 4), frame.head,
                                    frame.json, frame.tail};
  size_t first = 0;   // the part that writing is in
  size_t offset = 0;  // bytes of it already written
  while (first < std::size(parts)) {
    iovec vectors[std::size(parts)];
    int count = 0;
    for (size_t i = first; i < std::size(parts); ++i) {
      const std::string_view part = i == first ? parts[i].substr(offset) : parts[i];
      if (!part.empty()) vectors[count++] = {const_cast<char*>(part.data()), part.size()};
    }
    if (count == 0) break;
    const ssize_t wrote = ::writev(fd, vectors, count);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw rpc::FrameError::stream(std::strerror(errno));
    }
    // Step past what went out.
    size_t left = static_cast<size_t>(wrote);
    while (first < std::size(parts) && left >= parts[first].size() - offset) {
      left -= parts[first].size() - offset;
      offset = 0;
      ++first;
    }
    offset += left;
  }
}

void write_raw_frame(int fd, const rpc::Frame& frame) {
  write_locked(fd, encode_frame_within(frame, rpc::kMaxFrameBody));
}

}  // namespace vesk::server
