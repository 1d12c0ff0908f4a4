#include "desktop/shell/brotli.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <memory>

#include "desktop/shell/error.hpp"

namespace vesk::desktop::shell {

std::string brotli_compress(std::string_view bytes, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw ShellError(ShellErrorKind::Io, "Could not compress an asset with brotli.");
  }
  out.resize(out_size);
  return out;
}

std::string brotli_decompress(std::span<const uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  std::string out;
  size_t available_in = compressed.size();
  const uint8_t* next_in = compressed.data();
  uint8_t buffer[65536];
  for (;;) {
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    throw ShellError(ShellErrorKind::Io, "An embedded asset is not a whole brotli stream.");
  }
}

}  // namespace vesk::desktop::shell
