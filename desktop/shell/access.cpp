#include "desktop/shell/access.hpp"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <array>

#include "desktop/shell/error.hpp"

namespace vesk::desktop::shell {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls `visit` with each entry of a comma-separated header list, trimmed; stops when it answers
// true.
template <typename Visit>
bool any_entry(std::string_view list, Visit visit) {
  while (true) {
    size_t comma = list.find(',');
    if (visit(trim(list.substr(0, comma)))) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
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

std::string page_address(std::string_view address, std::string_view token) {
  return std::string(address) + "/#token=" + std::string(token);
}

bool AccessPolicy::token_matches(std::string_view candidate) const {
  return candidate.size() == token_.size() &&
         CRYPTO_memcmp(candidate.data(), token_.data(), token_.size()) == 0;
}

bool AccessPolicy::host_allowed(std::string_view host) const {
  const std::string port = std::to_string(port_);
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool AccessPolicy::origin_allowed(std::string_view origin) const {
  const std::string port = std::to_string(port_);
  return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

Verdict AccessPolicy::check(const RequestHeaders& headers, Resource resource) const {
  if (!host_allowed(headers.host)) return Verdict::ForeignHost;
  if (headers.origin && !origin_allowed(*headers.origin)) return Verdict::ForeignOrigin;
  if (resource == Resource::PageAsset) return Verdict::Allow;
  if (headers.authorization) {
    std::string_view value = trim(*headers.authorization);
    if (value.substr(0, 7) == "Bearer " && token_matches(trim(value.substr(7))))
      return Verdict::Allow;
  }
  if (resource == Resource::Socket && headers.websocket_protocols) {
    bool offered = any_entry(*headers.websocket_protocols, [this](std::string_view entry) {
      return entry.starts_with(kTokenProtocolPrefix) &&
             token_matches(entry.substr(kTokenProtocolPrefix.size()));
    });
    if (offered) return Verdict::Allow;
  }
  return Verdict::MissingToken;
}

std::optional<std::string_view> answered_protocol(const RequestHeaders& headers) {
  if (!headers.websocket_protocols) return std::nullopt;
  bool offered = any_entry(*headers.websocket_protocols,
                           [](std::string_view entry) { return entry == kBridgeProtocol; });
  if (!offered) return std::nullopt;
  return kBridgeProtocol;
}

unsigned status_of(Verdict verdict) {
  switch (verdict) {
    case Verdict::Allow:
      return 200;
    case Verdict::MissingToken:
      return 401;
    case Verdict::ForeignHost:
      return 421;
    case Verdict::ForeignOrigin:
      return 403;
  }
  return 500;
}

}  // namespace vesk::desktop::shell
