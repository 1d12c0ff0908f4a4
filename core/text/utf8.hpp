// UTF-8 reading helpers: validation and decoding one code point at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vesk::core::text {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes the code point that starts at `pos` and advances `pos` past it. An ill-formed sequence
// yields nullopt and advances by one byte, so a caller can treat each bad byte as one character.
std::optional<char32_t> next_code_point(std::string_view bytes, std::size_t& pos);

// Unicode White_Space, the characters that trimming removes.
bool is_whitespace(char32_t c);
// General category Cc: U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);

}  // namespace vesk::core::text
