// Percent-decoding of address parts and form fields.
#pragma once

#include <string>
#include <string_view>

namespace vesk::core::text {

// Each "%" followed by two hexadecimal digits becomes the byte they spell; every other byte, a
// "%" without two digits after it included, stays as written. The result may be any bytes.
std::string percent_decoded(std::string_view text);

}  // namespace vesk::core::text
