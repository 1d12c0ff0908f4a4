// Trimming Unicode white space (the White_Space property, core::text::is_whitespace) from text.
#pragma once

#include <string_view>

namespace vesk::core::text {

// `text` without the Unicode white space at its start, its end, or both ends. An ill-formed byte
// is not white space and stops the trim.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

}  // namespace vesk::core::text
