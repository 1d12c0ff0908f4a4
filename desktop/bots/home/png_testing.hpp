// For tests of pictures: the bytes of a PNG's signature and chunks.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace vesk::desktop::bots::png_testing {

inline std::string be32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// One chunk: length, type, data and checksum (spoilt when told).
inline std::string chunk(const std::string& type, const std::string& data, bool good_crc = true) {
  const std::string body = type + data;
  auto crc = static_cast<uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  if (!good_crc) crc ^= 1;
  return be32(static_cast<uint32_t>(data.size())) + body + be32(crc);
}

// What follows the header: an image-data chunk without pixels (a header read stops there) and
// the end chunk.
inline std::string image_data() {
  return chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
}

// The signature, the header chunk (8-bit RGBA unless told) and the tail.
inline std::string png(uint32_t width, uint32_t height, std::string tail = image_data(),
                       uint8_t colour = 6, bool good_crc = true) {
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR",
               be32(width) + be32(height) + std::string{8, static_cast<char>(colour), 0, 0, 0},
               good_crc) +
         tail;
}

}  // namespace vesk::desktop::bots::png_testing
