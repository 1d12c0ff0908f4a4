#include "desktop/workspace/sidebar_icon_image.hpp"

#include <png.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/image/rgba_png.hpp"

namespace vesk::desktop::workspace {
namespace {

// The decoder's memory: every block carries its size in front, so frees can be counted too.
struct DecoderMemory {
  size_t in_use = 0;
};

constexpr size_t kHeader = alignof(std::max_align_t);

png_voidp counted_malloc(png_structp png, png_alloc_size_t size) {
  auto* memory = static_cast<DecoderMemory*>(png_get_mem_ptr(png));
  if (size > kMaxIconDecoderBytes || memory->in_use + size > kMaxIconDecoderBytes) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  memory->in_use += size;
  return block + kHeader;
}

void counted_free(png_structp png, png_voidp pointer) {
  if (pointer == nullptr) return;
  auto* memory = static_cast<DecoderMemory*>(png_get_mem_ptr(png));
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  memory->in_use -= size;
  std::free(block);
}

struct Input {
  const unsigned char* data;
  size_t size;
  size_t offset;
};

void read_input(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<Input*>(png_get_io_ptr(png));
  if (input->size - input->offset < length) png_error(png, "truncated");
  std::memcpy(out, input->data + input->offset, length);
  input->offset += length;
}

void quiet_warning(png_structp, png_const_charp) {}

using Pixels = std::array<unsigned char, kIconSide * kIconSide * 4>;

// Decodes into `pixels` as 8-bit RGBA; false on any failure or another size. Nothing here has a
// destructor, as libpng leaves through longjmp.
bool decode_rgba(const Input& source, Pixels& pixels) {
  DecoderMemory memory;
  Input input = source;
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet_warning,
                                             &memory, counted_malloc, counted_free);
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
  png_set_read_fn(png, &input, read_input);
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
  const Input input{reinterpret_cast<const unsigned char*>(png.data()), png.size(), 0};
  if (!decode_rgba(input, pixels)) return std::nullopt;
  return core::image::encode_rgba_png(
      kIconSide, kIconSide,
      std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()),
      core::image::PngCompression::Best);
}

}  // namespace vesk::desktop::workspace
