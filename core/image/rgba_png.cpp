#include "core/image/rgba_png.hpp"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <vector>

namespace vesk::core::image {
namespace {

void append_output(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void flush_output(png_structp) {}

void quiet_warning(png_structp, png_const_charp) {}

// Runs the libpng calls; kept apart from any object with a destructor, as libpng leaves through
// longjmp.
bool write_png(png_structp png, png_infop info, uint32_t width, uint32_t height, png_bytep* rows,
               int level, std::string* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, append_output, flush_output);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::optional<std::string> encode_rgba_png(uint32_t width, uint32_t height, std::string_view rgba,
                                           PngCompression compression) {
  if (width == 0 || height == 0 || rgba.size() != uint64_t{width} * height * 4) {
    return std::nullopt;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet_warning);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return std::nullopt;
  }
  std::vector<png_bytep> rows(height);
  auto* bytes = reinterpret_cast<png_bytep>(const_cast<char*>(rgba.data()));
  for (size_t y = 0; y < height; ++y) rows[y] = bytes + y * size_t{width} * 4;
  std::string out;
  const int level = compression == PngCompression::Fast ? Z_BEST_SPEED : Z_BEST_COMPRESSION;
  const bool written = write_png(png, info, width, height, rows.data(), level, &out);
  png_destroy_write_struct(&png, &info);
  if (!written) return std::nullopt;
  return out;
}

}  // namespace vesk::core::image
