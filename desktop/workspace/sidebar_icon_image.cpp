#include "desktop/workspace/sidebar_icon_image.hpp"

#include <array>
#include <vector>

#include "core/image/png_reading.hpp"
#include "core/image/rgba_png.hpp"

namespace vesk::desktop::workspace {
namespace {

using Pixels = std::array<unsigned char, kIconSide * kIconSide * 4>;

// Decodes into `pixels` as 8-bit RGBA; false on any failure or another size. Nothing here has a
// destructor, as libpng leaves through longjmp.
bool decode_rgba(std::string_view source, Pixels& pixels) {
  core::image::PngDecoderMemory memory{kMaxIconDecoderBytes};
  core::image::PngInput input{source};
  png_structp png = core::image::create_png_reader(memory);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  std::array<png_bytep, kIconSide> rows{};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_user_limits(png, kIconSide, kIconSide);
  // An ancillary chunk that runs out of memory (a compressed text bomb) fails the whole picture
  // instead of being dropped with a warning.
  png_set_benign_errors(png, 0);
  png_set_read_fn(png, &input, core::image::read_png_input);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != kIconSide || png_get_image_height(png, info) != kIconSide) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != kIconSide * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  for (size_t y = 0; y < kIconSide; ++y) rows[y] = pixels.data() + y * kIconSide * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::optional<std::string> reencode_icon_png(std::string_view png) {
  if (png.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(png.data()), 0, 8) != 0) {
    return std::nullopt;
  }
  Pixels pixels{};
  if (!decode_rgba(png, pixels)) return std::nullopt;
  return core::image::encode_rgba_png(
      kIconSide, kIconSide,
      std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()),
      core::image::PngCompression::Best);
}

}  // namespace vesk::desktop::workspace
