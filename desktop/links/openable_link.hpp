// Which texts the program hands to the system browser.
#pragma once

#include <string_view>

namespace vesk::desktop::links {

// True for "https://" (lower case, byte for byte) followed by at least one character, with no
// whitespace and no control character anywhere.
bool is_openable_link(std::string_view text);

}  // namespace vesk::desktop::links
