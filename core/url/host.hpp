// The host part of a URL: IPv6 in brackets, IPv4 in any of its legacy forms, internationalised
// domain names to their ASCII form (UTS #46 through libidn2), and the opaque hosts of
// non-special schemes, each answered in its serialised form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::core::url {

// `input` is the host text as written (percent escapes still in it); `opaque` for a non-special
// scheme. None when it is no host.
std::optional<std::string> parse_host(std::string_view input, bool opaque);

// Appends `c` to `out`, as "%XX" when `encode` says so.
void append_percent_encoded(std::string& out, unsigned char c, bool encode);

}  // namespace vesk::core::url
