// Text helpers: Unicode lower case, scalar counting, control characters, hexadecimal, ASCII case.
// White space is trimmed by core/text/trim.hpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::core::files {

// The full Unicode lower-case form of UTF-8 text (locale independent, final sigma included).
std::string unicode_lower(std::string_view text);
// `text` with its first character in the full Unicode upper-case form (one character may become
// several, ß gives SS) and the rest unchanged; text that does not start with valid UTF-8 stays as
// it is.
std::string unicode_upper_first(std::string_view text);

// The number of Unicode scalar values in valid UTF-8 text.
size_t scalar_count(std::string_view text);
// The first `most` Unicode scalar values of valid UTF-8 text.
std::string_view first_scalars(std::string_view text, size_t most);

// Whether UTF-8 text holds a control character (U+0000 to U+001F, U+007F to U+009F) other than
// the ones `allowed` lists.
bool has_control_character(std::string_view text, std::u32string_view allowed = {});

// Whether text holds a NUL. The system takes a path, a file name or a program argument as a C
// string, which ends at its first NUL: a call would act on the part before it, so every such
// value that arrives from outside is refused where it holds one.
inline bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// Lowercase hexadecimal, two digits per byte.
std::string hex_of_bytes(std::string_view bytes);

// ASCII lower case of text; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// True when `a` and `b` are equal after ASCII lower-casing.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);

}  // namespace vesk::core::files
