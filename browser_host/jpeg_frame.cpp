#include "browser_host/jpeg_frame.hpp"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>

namespace vesk::browser_host {
namespace {

// libjpeg reports failures by calling error_exit, which must not return: it jumps back out.
struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

void jump_back(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->back, 1);
}
void stay_quiet(j_common_ptr) {}

}  // namespace

bool decode_jpeg_bgra(std::string_view jpeg, uint8_t* into, uint64_t room, FrameSize& size) {
  jpeg_decompress_struct info{};
  ErrorJump errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jump_back;
  errors.manager.output_message = stay_quiet;
  if (setjmp(errors.back)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  const uint64_t row = static_cast<uint64_t>(info.output_width) * 4;
  if (row * info.output_height > room) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW line = into + row * info.output_scanline;
    jpeg_read_scanlines(&info, &line, 1);
  }
  size = {info.output_width, info.output_height};
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace vesk::browser_host
