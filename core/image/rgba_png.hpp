// Writing 8-bit RGBA pictures as PNG files in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::core::image {

// How hard the encoder compresses: fast for pictures made often, best for ones stored for good.
enum class PngCompression { Fast, Best };

// The PNG file of a width x height picture whose `rgba` bytes are rows top down, four bytes per
// pixel (red, green, blue, alpha): no interlacing, adaptive row filters, no extra chunks. None
// when a side is 0, the byte count is not width x height x 4, or the encoder fails.
std::optional<std::string> encode_rgba_png(uint32_t width, uint32_t height, std::string_view rgba,
                                           PngCompression compression);

}  // namespace vesk::core::image
