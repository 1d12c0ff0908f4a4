// Screencast frames arrive as JPEG; the frame file holds BGRA rows.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk::browser_host {

struct FrameSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Decodes `jpeg` into `into` as BGRA rows (alpha 255) when it fits `room` bytes; false for data
// that is no JPEG or an image too large for the room.
bool decode_jpeg_bgra(std::string_view jpeg, uint8_t* into, uint64_t room, FrameSize& size);

}  // namespace vesk::browser_host
