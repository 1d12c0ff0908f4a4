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

// Appends the UTF-8 form of a code point (below U+110000, no surrogate). Inline: the JSON reader
// calls it for every \u escape.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Unicode White_Space, the characters that trimming removes.
bool is_whitespace(char32_t c);
// General category Cc: U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);
// The embeddings and overrides U+202A to U+202E and the isolates U+2066 to U+2069.
bool is_bidi_embedding_or_isolate(char32_t c);
// Unicode's Bidi_Control, the characters that make a text read in another order than it is
// stored: the embeddings, overrides and isolates, the marks U+200E and U+200F and the Arabic
// letter mark U+061C.
bool is_bidi_control(char32_t c);

// Whether UTF-8 text holds a control character other than the ones `allowed` lists.
bool has_control_character(std::string_view text, std::u32string_view allowed = {});
// Whether a name holds a character that cuts it short or changes how it reads without showing:
// a control character, a line or paragraph separator (U+2028, U+2029) or a bidirectional control.
bool has_hidden_name_character(std::string_view name);
// Whether one character is such a character.
bool is_hidden_name_character(char32_t c);
// The refusal of a name that holds one.
inline constexpr std::string_view kHiddenNameRefusal = "the name cannot contain control characters";

// What hides in an address (a link, an origin, a server's url) that is shown or handed on: the
// hidden name characters, told apart so that each address can say which it refused, and bytes
// that are not UTF-8 text (an unpaired surrogate written as UTF-8 among them).
enum class HiddenCharacter {
  None,
  Control,        // a control character
  Separator,      // a line or paragraph separator (U+2028, U+2029)
  Bidirectional,  // a bidirectional control (is_bidi_control)
  NotText,        // a byte sequence that is not UTF-8
};
// The first of them in `text`.
HiddenCharacter hidden_address_character(std::string_view text);

// The text itself when it has at most `max_chars` characters (code points; an ill-formed byte
// counts as one), else its first `max_chars` characters followed by "…".
std::string cut_chars(std::string_view text, std::size_t max_chars);

}  // namespace vesk::core::text
