// For tests of pictures: the bytes of a PNG's signature and header chunk, then a tail.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace vesk::desktop::bots::png_testing {

inline std::string be32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// 8-bit RGBA unless told.
inline std::string png(uint32_t width, uint32_t height, std::string tail = "", uint8_t colour = 6,
                       bool good_crc = true) {
  std::string chunk =
      "IHDR" + be32(width) + be32(height) + std::string{8, static_cast<char>(colour), 0, 0, 0};
  auto crc = static_cast<uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
  if (!good_crc) crc ^= 1;
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + chunk + be32(crc) + tail;
}

}  // namespace vesk::desktop::bots::png_testing
