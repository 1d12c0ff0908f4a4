// Reading PNG files from memory through libpng, with the decoder's memory held to a budget.
#pragma once

#include <png.h>

#include <cstddef>
#include <string_view>

namespace vesk::core::image {

// The decoder's memory: every block carries its size in front, so frees are counted too.
struct PngDecoderMemory {
  size_t limit = 0;
  size_t in_use = 0;
};

// The bytes a read takes its input from, and how far it has come.
struct PngInput {
  std::string_view bytes;
  size_t offset = 0;
};

// A read struct whose allocations count against `memory` (a block past the budget fails the
// read) and whose warnings are dropped; null when libpng cannot make one.
png_structp create_png_reader(PngDecoderMemory& memory);

// The read function for `png_set_read_fn` with a `PngInput`: a read past the end fails the read.
void read_png_input(png_structp png, png_bytep out, png_size_t length);

}  // namespace vesk::core::image
