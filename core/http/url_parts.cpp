#include "core/http/url_parts.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace vesk::core::http {
namespace {

struct UrlHandle {
  CURLU* u = curl_url();
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;
  ~UrlHandle() { curl_url_cleanup(u); }
  bool set(std::string_view text) {
    return curl_url_set(u, CURLUPART_URL, std::string(text).c_str(), 0) == CURLUE_OK;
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
  parts.has_fragment = u.part(CURLUPART_FRAGMENT).has_value();
  parts.has_user = u.part(CURLUPART_USER).has_value();
  parts.has_password = u.part(CURLUPART_PASSWORD).has_value();
  return parts;
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  UrlHandle u;
  if (!u.set(base) || !u.set(reference)) return std::nullopt;
  return u.part(CURLUPART_URL);
}

}  // namespace vesk::core::http
