// The pictures of sidebar icons: checked and re-encoded so that what is stored is always the
// program's own 96 x 96 RGBA PNG, without the upload's metadata chunks.
//
// Decoding is bounded: at most 96 pixels each way and at most 1 MiB of decoder memory (a counting
// allocator refuses past that), so a decompression or chunk bomb fails inside the cap.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::desktop::workspace {

inline constexpr size_t kIconSide = 96;
inline constexpr size_t kMaxIconDecoderBytes = 1'048'576;

// The picture re-encoded as an 8-bit RGBA PNG; none when `png` is not a PNG this decoder accepts
// or does not measure exactly 96 x 96 pixels.
std::optional<std::string> reencode_icon_png(std::string_view png);

}  // namespace vesk::desktop::workspace
