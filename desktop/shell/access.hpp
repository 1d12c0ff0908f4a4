// Who may talk to the loopback server. Every request and upgrade needs the per-launch token, as
// `Authorization: Bearer <token>` or as the cookie the page gets when first opened with
// `/?token=<token>`. The Host must name this server on loopback, and a browser Origin must be the
// page's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::desktop::shell {

inline constexpr std::string_view kTokenCookie = "vesk_token";

// 32 random bytes as 64 lower-case hex digits.
std::string new_token();

enum class Verdict {
  Allow,
  MissingToken,   // 401
  ForeignHost,    // 421
  ForeignOrigin,  // 403
};

struct RequestHeaders {
  std::string_view host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> authorization;
  std::optional<std::string_view> cookie;
};

class AccessPolicy {
 public:
  AccessPolicy(uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}

  // Host first, then Origin, then the token (from the header or the cookie).
  Verdict check(const RequestHeaders& headers) const;

  // When `target` (path and query) carries the right `token` query parameter: the same target
  // without it, for the redirect that follows setting the cookie.
  std::optional<std::string> first_open_redirect(std::string_view target) const;

  // The Set-Cookie value that carries the token.
  std::string cookie_header() const;

  bool token_matches(std::string_view candidate) const;
  const std::string& token() const { return token_; }
  uint16_t port() const { return port_; }

 private:
  bool host_allowed(std::string_view host) const;
  bool origin_allowed(std::string_view origin) const;

  uint16_t port_;
  std::string token_;
};

// The HTTP status of a refusal.
unsigned status_of(Verdict verdict);

}  // namespace vesk::desktop::shell
