#include "core/image/png_reading.hpp"

#include <cstdlib>
#include <cstring>

namespace vesk::core::image {
namespace {

constexpr size_t kBlockHeader = alignof(std::max_align_t);

png_voidp counted_malloc(png_structp png, png_alloc_size_t size) {
  auto* memory = static_cast<PngDecoderMemory*>(png_get_mem_ptr(png));
  if (size > memory->limit || memory->in_use > memory->limit - size) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  memory->in_use += size;
  return block + kBlockHeader;
}

void counted_free(png_structp png, png_voidp pointer) {
  if (pointer == nullptr) return;
  auto* memory = static_cast<PngDecoderMemory*>(png_get_mem_ptr(png));
  auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  memory->in_use -= size;
  std::free(block);
}

void quiet_warning(png_structp, png_const_charp) {}

}  // namespace

png_structp create_png_reader(PngDecoderMemory& memory) {
  return png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet_warning, &memory,
                                  counted_malloc, counted_free);
}

void read_png_input(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (input->bytes.size() - input->offset < length) png_error(png, "truncated");
  std::memcpy(out, input->bytes.data() + input->offset, length);
  input->offset += length;
}

}  // namespace vesk::core::image
