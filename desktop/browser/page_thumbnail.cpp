#include "desktop/browser/page_thumbnail.hpp"

#include <algorithm>

#include "core/image/rgba_png.hpp"
#include "core/text/base64.hpp"

namespace vesk::desktop::browser {
namespace {

uint32_t divide_up(uint32_t value, uint32_t divisor) {
  return static_cast<uint32_t>((uint64_t{value} + divisor - 1) / divisor);
}

uint32_t reduction_factor(uint32_t width) {
  return std::max<uint32_t>(1, divide_up(width, kThumbnailMaxWidth));
}

}  // namespace

ThumbnailSize thumbnail_size(uint32_t width, uint32_t height) {
  const uint32_t factor = reduction_factor(width);
  return {divide_up(width, factor), divide_up(height, factor)};
}

std::optional<std::string> scale_frame_to_thumbnail(uint32_t width, uint32_t height,
                                                    std::span<const uint8_t> bgra) {
  if (width == 0 || height == 0 || bgra.size() != uint64_t{width} * height * 4) {
    return std::nullopt;
  }
  const uint32_t factor = reduction_factor(width);
  const ThumbnailSize size = thumbnail_size(width, height);
  std::string out(size_t{size.width} * size.height * 4, '\0');
  size_t at = 0;
  for (uint32_t row = 0; row < size.height; ++row) {
    const uint64_t top = uint64_t{factor} * row;
    const uint64_t bottom = std::min<uint64_t>(top + factor, height);
    for (uint32_t column = 0; column < size.width; ++column) {
      const uint64_t left = uint64_t{factor} * column;
      const uint64_t right = std::min<uint64_t>(left + factor, width);
      uint32_t blue = 0, green = 0, red = 0;
      for (uint64_t y = top; y < bottom; ++y) {
        const uint8_t* pixel = bgra.data() + (y * width + left) * 4;
        for (uint64_t x = left; x < right; ++x, pixel += 4) {
          blue += pixel[0];
          green += pixel[1];
          red += pixel[2];
        }
      }
      const auto count = static_cast<uint32_t>((bottom - top) * (right - left));
      out[at++] = static_cast<char>(red / count);
      out[at++] = static_cast<char>(green / count);
      out[at++] = static_cast<char>(blue / count);
      out[at++] = static_cast<char>(255);
    }
  }
  return out;
}

std::optional<std::string> make_thumbnail(uint32_t width, uint32_t height,
                                          std::span<const uint8_t> bgra) {
  const std::optional<std::string> rgba = scale_frame_to_thumbnail(width, height, bgra);
  if (!rgba) return std::nullopt;
  const ThumbnailSize size = thumbnail_size(width, height);
  const std::optional<std::string> png = core::image::encode_rgba_png(
      size.width, size.height, *rgba, core::image::PngCompression::Fast);
  if (!png) return std::nullopt;
  return core::text::encode_base64(*png);
}

bool thumbnail_due(std::optional<std::chrono::steady_clock::time_point> stored_at,
                   std::chrono::steady_clock::time_point now) {
  if (!stored_at) return true;
  return std::chrono::duration_cast<std::chrono::seconds>(now - *stored_at).count() != 0;
}

}  // namespace vesk::desktop::browser
