// Absolute addresses taken apart and references resolved, by libcurl's URL parser, for every place
// that must check a scheme, host, port or credentials before anything is sent. A text with a
// control character (a NUL among them) is no address: nothing of it is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::core::http {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address in brackets
  std::string port;    // the given port, or the scheme's default
  bool port_given = false;
  std::string path;  // "/" when the address has none
  bool has_query = false;
  bool has_fragment = false;
  bool has_user = false;
  bool has_password = false;
  std::string url;  // the whole address as libcurl writes it
};

// None when the text is no absolute address with a scheme and a host.
std::optional<UrlParts> parse_url(std::string_view url);

// The reference (absolute, or relative such as "/path?query") resolved against the base.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace vesk::core::http
