// What the person or an agent types as an address, made into the URL a page loads: trimmed, a
// scheme added to a bare name (http for the local host, https otherwise), then read by the one
// URL parser. Only http and https URLs with a host come out, besides "about:blank".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::desktop::browser {

// The standard form ("example.com" gives "https://example.com/", "localhost:5173/app" gives
// "http://localhost:5173/app"); none for text that is no usable address.
std::optional<std::string> normalize_address(std::string_view text);

}  // namespace vesk::desktop::browser
