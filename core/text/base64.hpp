// Standard Base64 (RFC 4648 alphabet with "=" padding): encoding and strict decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::core::text {

// Padded Base64 without line breaks.
std::string encode_base64(std::string_view bytes);

// The bytes of `text`; none for anything but canonical padded Base64: bad symbols, a length that is
// not a multiple of four, missing, misplaced or extra padding, or stray bits in the last symbol.
std::optional<std::string> decode_base64_strict(std::string_view text);

// The bytes of URL-safe Base64 without padding; none for "=", symbols outside that alphabet, a
// length that leaves one symbol over, or stray bits in the last symbol.
std::optional<std::string> decode_base64url_unpadded(std::string_view text);

}  // namespace vesk::core::text
