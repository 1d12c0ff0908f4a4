// The desktop's side of the shared frame file: made once per link, mapped whole and shared, the
// file descriptor closed right after mapping. The host paints frames into its slots; the desktop
// copies them out under the frame lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

namespace vesk::desktop::browser {

class FrameBuffer {
 public:
  // Creates `path` (0600, refused when it exists), sets its length to the whole frame file
  // (sparse: nothing is written) and maps it. Throws FrameError (Memory).
  explicit FrameBuffer(const std::filesystem::path& path);
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  // Replaces `into` with the width × height × 4 bytes at the start of `slot`. Checks in this
  // order: the slot, the size, the mapping. Throws FrameError; `into` is then unchanged.
  void copy(uint32_t slot, uint32_t width, uint32_t height, std::vector<uint8_t>& into);

  // Unmaps the file; later copies fail with "the frame memory is released".
  void release();

 private:
  std::mutex lock_;
  uint8_t* memory_ = nullptr;
};

}  // namespace vesk::desktop::browser
