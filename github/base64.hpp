// The two base64 forms the connector needs: standard with padding (strict decoding, for PEM
// bodies) and URL-safe without padding (encoding, for JWT segments and sign-in values).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text/base64.hpp"

namespace vesk::github {

std::string base64url_unpadded(std::string_view bytes);
// Standard base64 is decoded by the core's strict decoder.
using core::text::decode_base64_strict;

}  // namespace vesk::github
