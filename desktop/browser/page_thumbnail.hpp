// The small pictures of pages: a frame scaled down to at most 240 pixels wide by whole-block
// averaging, as an opaque RGBA PNG in standard Base64 text (no "data:" prefix), renewed at most
// once a second per page.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vesk::desktop::browser {

inline constexpr uint32_t kThumbnailMaxWidth = 240;

struct ThumbnailSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ThumbnailSize&) const = default;
};

// The picture's size for a frame of width x height (both at least 1): both sides divided, rounding
// up, by the one factor max(1, ceil(width / 240)).
ThumbnailSize thumbnail_size(uint32_t width, uint32_t height);

// The frame (rows top down, blue, green, red, alpha) scaled to thumbnail_size: each output pixel
// is the rounded-down mean of its source block, alpha 255; bytes red, green, blue, alpha. None
// for a side of 0 or a byte count other than width x height x 4.
std::optional<std::string> scale_frame_to_thumbnail(uint32_t width, uint32_t height,
                                                    std::span<const uint8_t> bgra);

// The scaled frame as Base64 text of a fast-compressed PNG; none when the frame is invalid or the
// encoder fails.
std::optional<std::string> make_thumbnail(uint32_t width, uint32_t height,
                                          std::span<const uint8_t> bgra);

// Whether a page whose picture was stored at `stored_at` (none: never) is due a new one at `now`:
// never stored, or at least one whole second since.
bool thumbnail_due(std::optional<std::chrono::steady_clock::time_point> stored_at,
                   std::chrono::steady_clock::time_point now);

}  // namespace vesk::desktop::browser
