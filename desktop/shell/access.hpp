// Who may talk to the loopback server. The Host must name this server on loopback, and a browser
// Origin must be the page's own. The page's assets (no user data) need nothing more; everything
// else needs the per-launch token, as `Authorization: Bearer <token>` or, on a WebSocket upgrade,
// as the protocol entry `vesk-token.<token>` beside `vesk.v1`. No cookie carries the token:
// cookies are not kept apart by port, so every other server on 127.0.0.1 would receive it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::desktop::shell {

// The subprotocol of the page's bridge, answered to a page that offers it.
inline constexpr std::string_view kBridgeProtocol = "vesk.v1";
// The protocol entry that carries the token of a browser page, which cannot set headers.
inline constexpr std::string_view kTokenProtocolPrefix = "vesk-token.";

// 32 random bytes as 64 lower-case hex digits.
std::string new_token();

// The address that opens the page: the token travels in the fragment, which never reaches a
// server, a log or a Referer; the page keeps it for its tab and drops it from the address.
std::string page_address(std::string_view address, std::string_view token);

enum class Verdict {
  Allow,
  MissingToken,   // 401
  ForeignHost,    // 421
  ForeignOrigin,  // 403
};

// What a request asks for.
enum class Resource {
  PageAsset,  // GET or HEAD of the embedded page, scripts, styles and fonts
  Socket,     // the WebSocket upgrade of the bridge
  Other,      // anything else
};

struct RequestHeaders {
  std::string_view host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> authorization;
  // Every Sec-WebSocket-Protocol entry, comma-separated; read only on an upgrade.
  std::optional<std::string_view> websocket_protocols;
};

class AccessPolicy {
 public:
  AccessPolicy(uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}

  // Host first, then Origin, then (except for the page's assets) the token.
  Verdict check(const RequestHeaders& headers, Resource resource) const;

  bool token_matches(std::string_view candidate) const;
  const std::string& token() const { return token_; }
  uint16_t port() const { return port_; }

 private:
  bool host_allowed(std::string_view host) const;
  bool origin_allowed(std::string_view origin) const;

  uint16_t port_;
  std::string token_;
};

// The subprotocol to answer an upgrade with: `vesk.v1` when the client offered it.
std::optional<std::string_view> answered_protocol(const RequestHeaders& headers);

// The HTTP status of a refusal.
unsigned status_of(Verdict verdict);

}  // namespace vesk::desktop::shell
