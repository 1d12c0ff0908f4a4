#include "desktop/browser/frame_buffer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "browser_protocol/frame_slots.hpp"
#include "desktop/browser/host_link_error.hpp"

namespace vesk::desktop::browser {

namespace protocol = browser_protocol;

FrameBuffer::FrameBuffer(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw FrameError::memory(std::strerror(errno));
  if (::ftruncate(fd, static_cast<off_t>(protocol::kFrameFileBytes)) != 0) {
    const int err = errno;
    ::close(fd);
    throw FrameError::memory(std::strerror(err));
  }
  void* mapped =
      ::mmap(nullptr, protocol::kFrameFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int err = errno;
  ::close(fd);
  if (mapped == MAP_FAILED) throw FrameError::memory(std::strerror(err));
  memory_ = static_cast<uint8_t*>(mapped);
}

FrameBuffer::~FrameBuffer() {
  release();
}

void FrameBuffer::copy(uint32_t slot, uint32_t width, uint32_t height, std::vector<uint8_t>& into) {
  std::lock_guard guard(lock_);
  if (slot >= protocol::kSlotCount) throw FrameError::no_such_slot(slot);
  const uint64_t bytes = protocol::frame_bytes(width, height);
  if (bytes > protocol::kSlotBytes) throw FrameError::too_large(bytes);
  if (!memory_) throw FrameError::released();
  const uint8_t* from = memory_ + slot * protocol::kSlotBytes;
  into.assign(from, from + bytes);
}

void FrameBuffer::release() {
  std::lock_guard guard(lock_);
  if (!memory_) return;
  ::munmap(memory_, protocol::kFrameFileBytes);
  memory_ = nullptr;
}

}  // namespace vesk::desktop::browser
