// Reading UTF-8 text one code point at a time, and the character classes the text checks use.
// (Whether a whole text is well-formed UTF-8: core/json/text.hpp.)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::core::text {

// Decodes the code point that starts at `pos` and advances `pos` past it. An ill-formed sequence
// yields nullopt and advances by one byte, so a caller can treat each bad byte as one character.
std::optional<char32_t> next_code_point(std::string_view bytes, std::size_t& pos);

// Appends the UTF-8 form of a code point (below U+110000, no surrogate).
void append_utf8(std::string& out, char32_t c);

// Unicode White_Space, the characters that trimming removes.
bool is_whitespace(char32_t c);
// General category Cc: U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);

// The text itself when it has at most `max_chars` characters (code points; an ill-formed byte
// counts as one), else its first `max_chars` characters followed by "…".
std::string cut_chars(std::string_view text, std::size_t max_chars);

}  // namespace vesk::core::text
