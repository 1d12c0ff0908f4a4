#include "desktop/browser/page_address.hpp"

#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "core/url/url.hpp"

namespace vesk::desktop::browser {
namespace {

bool has_whitespace(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const auto c = core::text::next_code_point(text, pos);
    if (c && core::text::is_whitespace(*c)) return true;
  }
  return false;
}

// The text up to the first "/", "?" or "#", without a trailing ":port".
std::string_view host_part(std::string_view text) {
  std::string_view host = text.substr(0, text.find_first_of("/?#"));
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return host;
}

}  // namespace

std::optional<std::string> normalize_address(std::string_view text) {
  const std::string_view trimmed = core::text::trim(text);
  if (trimmed.empty() || has_whitespace(trimmed)) return std::nullopt;
  if (trimmed == "about:blank") return std::string(trimmed);
  std::string address(trimmed);
  if (address.find("://") == std::string::npos) {
    const std::string_view host = host_part(address);
    if (host == "localhost" || host == "127.0.0.1" || host == "[::1]") {
      address = "http://" + address;
    } else if (address.find('.') == std::string::npos) {
      return std::nullopt;
    } else {
      address = "https://" + address;
    }
  }
  const auto url = core::url::parse_url(address);
  if (!url || !url->host || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
  return url->href();
}

}  // namespace vesk::desktop::browser
