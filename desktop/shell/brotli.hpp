// Brotli compression of the embedded front end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk::desktop::shell {

std::string brotli_compress(std::string_view bytes, int quality);
// Throws ShellError when the bytes are not a whole brotli stream.
std::string brotli_decompress(std::span<const uint8_t> compressed);

}  // namespace vesk::desktop::shell
