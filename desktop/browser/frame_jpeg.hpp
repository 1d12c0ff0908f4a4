// A page frame as the page that draws a view receives it: the frame's BGRA pixels, with the
// agent's overlay composited in when there is one, as a JPEG image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/browser/overlay_renderer.hpp"

namespace vesk::desktop::browser {

// Composites the overlay (premultiplied, the frame's size and byte order) onto the frame.
void composite_overlay(std::vector<uint8_t>& frame, const OverlayPixels& overlay);

// Width x height BGRA pixels (rows of width x 4 bytes) as a baseline JPEG; none when the size is
// empty or does not match the pixels.
std::optional<std::string> encode_frame_jpeg(const std::vector<uint8_t>& bgra, uint32_t width,
                                             uint32_t height, int quality);

}  // namespace vesk::desktop::browser
