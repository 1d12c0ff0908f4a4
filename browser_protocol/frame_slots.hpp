// The shared frame file: no header, four slots of 40 MiB; a frame of W × H pixels fills the first
// W × H × 4 bytes of its slot, rows top down without gaps, each pixel blue, green, red, alpha.
// Slot, width and height travel in the "frame" event.
#pragma once

#include <cstdint>

namespace vesk::browser_protocol {

inline constexpr uint32_t kSlotCount = 4;
inline constexpr uint64_t kSlotBytes = 41'943'040;
inline constexpr uint64_t kFrameFileBytes = kSlotCount * kSlotBytes;

// The bytes of a W × H frame, or none when it does not fit one slot.
inline constexpr uint64_t frame_bytes(uint32_t width, uint32_t height) {
  return static_cast<uint64_t>(width) * height * 4;
}

}  // namespace vesk::browser_protocol
