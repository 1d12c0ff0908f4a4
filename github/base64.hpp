// The two base64 forms the connector needs: standard with padding (strict decoding, for PEM
// bodies) and URL-safe without padding (encoding, for JWT segments and sign-in values).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::github {

std::string base64url_unpadded(std::string_view bytes);
// Decodes standard base64 whose "=" padding stands exactly where RFC 4648 puts it; none on any
// other character, a wrong length or padding elsewhere.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace vesk::github
