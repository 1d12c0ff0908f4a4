// The one URL parser of both programs: absolute URLs read by the WHATWG URL rules (the rules
// browsers follow), so that what an address check decides is what the browser will load.
//
//   auto url = core::url::parse_url("HTTP://Bücher.example:80/a/../b");
//   url->href();      // "http://xn--bcher-kva.example/b"
//   url->hostname();  // "xn--bcher-kva.example"
//
// Only absolute input is read: there is no base URL, so a relative reference is no URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::core::url {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  // Serialised: a lower-case ASCII domain, a dotted IPv4 address, "[…]" for IPv6, an opaque host
  // of a non-special scheme, or empty (a file URL's). None for URLs without authority.
  std::optional<std::string> host;
  std::optional<uint16_t> port;  // none for the scheme's default port
  bool opaque_path = false;      // "mailto:x", "about:blank": `path` holds one opaque text
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The standard serialisation.
  std::string href() const;
  // The host without the port; empty when there is none.
  std::string hostname() const { return host.value_or(""); }
};

// Is the scheme one with the special rules (http, https, ws, wss, ftp, file)?
bool is_special_scheme(std::string_view scheme);

// The URL, or none when the input is not an absolute URL.
std::optional<Url> parse_url(std::string_view input);

}  // namespace vesk::core::url
