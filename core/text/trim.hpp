// Trimming Unicode white space (the White_Space property, core::text::is_whitespace) from text,
// and HTTP's spaces and tabs from a header value.
#pragma once

#include <string_view>

namespace vesk::core::text {

// `text` without the Unicode white space at its start, its end, or both ends. An ill-formed byte
// is not white space and stops the trim.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// `text` without the spaces and tabs at both ends: HTTP's optional white space around a header
// field's value, which no other character is.
std::string_view trim_http_spaces(std::string_view text);

}  // namespace vesk::core::text
