#include "browser_protocol/host_end.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "browser_protocol/frame_slots.hpp"
#include "browser_protocol/link_lines.hpp"

namespace vesk::browser_protocol {
namespace {

uint8_t* map_frames(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    throw std::runtime_error("cannot open the frame file: " + std::string(std::strerror(errno)));
  void* mapped = ::mmap(nullptr, kFrameFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int err = errno;
  ::close(fd);
  if (mapped == MAP_FAILED)
    throw std::runtime_error("cannot map the frame file: " + std::string(std::strerror(err)));
  return static_cast<uint8_t*>(mapped);
}

}  // namespace

HostEnd::HostEnd(const std::string& socket_path, const std::string& frames_path)
    : socket_(pty_daemon::connect_unix(socket_path)),
      reader_(socket_.get(), 8192),
      frames_(map_frames(frames_path)) {}

HostEnd::~HostEnd() {
  ::munmap(frames_, kFrameFileBytes);
}

std::optional<ToHost> HostEnd::next() {
  std::optional<std::string> line = next_link_line(reader_);
  if (!line) return std::nullopt;
  return deserialize_to_host(*line);
}

void HostEnd::send(const FromHost& message) {
  std::string line = serialize_from_host(message);
  line.push_back('\n');
  send_raw(line);
}

void HostEnd::send_raw(std::string_view bytes) {
  std::lock_guard guard(writer_lock_);
  pty_daemon::send_all(socket_.get(), bytes);
}

uint8_t* HostEnd::slot(uint32_t index) const {
  return frames_ + index * kSlotBytes;
}

}  // namespace vesk::browser_protocol
