#include "desktop/shell/access.hpp"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <array>
#include <vector>

#include "desktop/shell/error.hpp"

namespace vesk::desktop::shell {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of one cookie in a Cookie header.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view pair = trim(header.substr(0, end));
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string new_token() {
  std::array<unsigned char, 32> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_errno("Could not read random bytes for the session token");
    }
    filled += static_cast<size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool AccessPolicy::token_matches(std::string_view candidate) const {
  return candidate.size() == token_.size() && CRYPTO_memcmp(candidate.data(), token_.data(), token_.size()) == 0;
}

bool AccessPolicy::host_allowed(std::string_view host) const {
  const std::string port = std::to_string(port_);
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool AccessPolicy::origin_allowed(std::string_view origin) const {
  const std::string port = std::to_string(port_);
  return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

Verdict AccessPolicy::check(const RequestHeaders& headers) const {
  if (!host_allowed(headers.host)) return Verdict::ForeignHost;
  if (headers.origin && !origin_allowed(*headers.origin)) return Verdict::ForeignOrigin;
  if (headers.authorization) {
    std::string_view value = trim(*headers.authorization);
    if (value.substr(0, 7) == "Bearer " && token_matches(trim(value.substr(7)))) return Verdict::Allow;
  }
  if (headers.cookie) {
    if (auto value = cookie_value(*headers.cookie, kTokenCookie); value && token_matches(*value)) return Verdict::Allow;
  }
  return Verdict::MissingToken;
}

std::optional<std::string> AccessPolicy::first_open_redirect(std::string_view target) const {
  size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view path = target.substr(0, question);
  std::string_view query = target.substr(question + 1);
  bool found = false;
  std::vector<std::string_view> kept;
  while (true) {
    size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    if (part.substr(0, 6) == "token=" && token_matches(part.substr(6))) {
      found = true;
    } else if (!part.empty()) {
      kept.push_back(part);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!found) return std::nullopt;
  std::string location(path.empty() ? "/" : path);
  for (size_t i = 0; i < kept.size(); ++i) {
    location += i == 0 ? '?' : '&';
    location += kept[i];
  }
  return location;
}

std::string AccessPolicy::cookie_header() const {
  return std::string(kTokenCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

unsigned status_of(Verdict verdict) {
  switch (verdict) {
    case Verdict::Allow: return 200;
    case Verdict::MissingToken: return 401;
    case Verdict::ForeignHost: return 421;
    case Verdict::ForeignOrigin: return 403;
  }
  return 500;
}

}  // namespace vesk::desktop::shell
