// Bytes to UTF-8 text, the way names and program output are shown: every ill-formed sequence
// becomes U+FFFD (one replacement per maximal ill-formed subpart, as the Unicode standard
// recommends), so the result is always valid UTF-8 and valid input comes back unchanged.
#pragma once

#include <string>
#include <string_view>

namespace vesk::core::fs {

bool is_valid_utf8(std::string_view bytes);

std::string to_lossy_utf8(std::string_view bytes);

}  // namespace vesk::core::fs
