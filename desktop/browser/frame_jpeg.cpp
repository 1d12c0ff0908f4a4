#include "desktop/browser/frame_jpeg.hpp"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace vesk::desktop::browser {
namespace {

struct Failure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

void quiet(j_common_ptr, int) {}

}  // namespace

void composite_overlay(std::vector<uint8_t>& frame, const OverlayPixels& overlay) {
  const size_t size = std::min(frame.size(), overlay.data.size());
  auto div = [](unsigned v) { return (v + 127) / 255; };
  for (size_t i = 0; i + 3 < size; i += 4) {
    const unsigned a = overlay.data[i + 3];
    if (a == 0) continue;
    const unsigned inv = 255 - a;
    for (size_t c = 0; c < 3; ++c)
      frame[i + c] =
          static_cast<uint8_t>(std::min(255u, div(frame[i + c] * inv) + overlay.data[i + c]));
    frame[i + 3] = static_cast<uint8_t>(std::min(255u, a + div(frame[i + 3] * inv)));
  }
}

std::optional<std::string> encode_frame_jpeg(const std::vector<uint8_t>& bgra, uint32_t width,
                                             uint32_t height, int quality) {
  if (width == 0 || height == 0 || bgra.size() != size_t{width} * height * 4) return std::nullopt;
  // Kept out of the registers that a failure's long jump would leave undefined.
  struct Encoder {
    jpeg_compress_struct info{};
    Failure failure{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ~Encoder() {
      jpeg_destroy_compress(&info);
      std::free(out);
    }
  } encoder;
  encoder.info.err = jpeg_std_error(&encoder.failure.manager);
  encoder.failure.manager.error_exit = fail;
  encoder.failure.manager.emit_message = quiet;
  if (setjmp(encoder.failure.jump) != 0) return std::nullopt;
  jpeg_create_compress(&encoder.info);
  jpeg_mem_dest(&encoder.info, &encoder.out, &encoder.size);
  encoder.info.image_width = width;
  encoder.info.image_height = height;
  encoder.info.input_components = 4;
  encoder.info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&encoder.info);
  jpeg_set_quality(&encoder.info, quality, TRUE);
  jpeg_start_compress(&encoder.info, TRUE);
  while (encoder.info.next_scanline < encoder.info.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(bgra.data() + size_t{encoder.info.next_scanline} * width * 4);
    jpeg_write_scanlines(&encoder.info, &row, 1);
  }
  jpeg_finish_compress(&encoder.info);
  return std::string(reinterpret_cast<const char*>(encoder.out), encoder.size);
}

}  // namespace vesk::desktop::browser
