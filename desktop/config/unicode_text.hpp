// Small Unicode helpers for setting values: texts are UTF-8, counted and tested by scalar value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::desktop::config {

// Whether the text is valid UTF-8.
bool is_valid_utf8(std::string_view text);
// The text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The number of Unicode scalar values in valid UTF-8 text.
size_t scalar_count(std::string_view text);
// The text without Unicode white space at either end.
std::string_view trim_unicode(std::string_view text);
// Whether the text holds a control character (U+0000 to U+001F, U+007F to U+009F) other than the
// ones `allowed` lists.
bool has_control_character(std::string_view text, std::u32string_view allowed = {});

}  // namespace vesk::desktop::config
