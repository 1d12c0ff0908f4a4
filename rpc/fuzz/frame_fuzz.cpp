// libFuzzer target: arbitrary bytes read as a frame's body.
//
// Whatever the input, `decode_frame` must either give a frame or refuse it with a Json frame
// error; a frame it gives must encode (or be refused as too large), decode back to itself, and
// encode to the same bytes again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rpc/frame.hpp"

namespace rpc = vesk::rpc;

namespace {

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  rpc::Frame frame;
  try {
    frame = rpc::decode_frame(input);
  } catch (const rpc::FrameError& e) {
    if (e.kind() != rpc::FrameErrorKind::Json) broken("decoding failed with another kind", e.what());
    return 0;
  }
  std::string bytes;
  try {
    bytes = rpc::encode_frame(frame);
  } catch (const rpc::FrameError& e) {
    if (e.kind() != rpc::FrameErrorKind::TooLarge) broken("a decoded frame does not encode", e.what());
    return 0;
  }
  const std::string_view body = std::string_view(bytes).substr(4);
  try {
    const rpc::Frame back = rpc::decode_frame(body);
    if (!(back == frame)) broken("a frame changes through its encoding", body);
    if (rpc::encode_frame(back) != bytes) broken("a frame encodes to other bytes again", body);
  } catch (const rpc::FrameError& e) {
    broken("an encoded frame does not decode", std::string(body) + "\n  " + e.what());
  }
  try {
    (void)rpc::check_hello(frame);
  } catch (const rpc::FrameError& e) {
    if (e.kind() != rpc::FrameErrorKind::Invalid && e.kind() != rpc::FrameErrorKind::Version) {
      broken("check_hello failed with another kind", e.what());
    }
  }
  return 0;
}
