#include "core/http/url_parts.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "core/text/utf8.hpp"

namespace vesk::core::http {
namespace {

struct UrlHandle {
  CURLU* u = curl_url();
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;
  ~UrlHandle() { curl_url_cleanup(u); }
  // libcurl reads a C string: a text with a NUL would lose what follows it, so a control
  // character anywhere refuses the whole text.
  bool set(std::string_view text) {
    return u != nullptr && !core::text::has_control_character(text) &&
           curl_url_set(u, CURLUPART_URL, std::string(text).c_str(), 0) == CURLUE_OK;
  }
  bool has(CURLUPart which) const {
    char* text = nullptr;
    const bool present = curl_url_get(u, which, &text, 0) == CURLUE_OK;
    curl_free(text);
    return present;
  }
  std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
    char* text = nullptr;
    if (curl_url_get(u, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
  }
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
  UrlHandle u;
  if (!u.set(url)) return std::nullopt;
  auto scheme = u.part(CURLUPART_SCHEME);
  auto host = u.part(CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(*scheme);
  parts.host = lower(*host);
  const auto given = u.part(CURLUPART_PORT);
  parts.port_given = given.has_value();
  parts.port = given ? *given : u.part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  parts.path = u.part(CURLUPART_PATH).value_or("/");
  parts.has_query = u.has(CURLUPART_QUERY);
  parts.has_fragment = u.has(CURLUPART_FRAGMENT);
  parts.has_user = u.has(CURLUPART_USER);
  parts.has_password = u.has(CURLUPART_PASSWORD);
  parts.url = u.part(CURLUPART_URL).value_or("");
  return parts;
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  UrlHandle u;
  if (!u.set(base) || !u.set(reference)) return std::nullopt;
  return u.part(CURLUPART_URL);
}

}  // namespace vesk::core::http
