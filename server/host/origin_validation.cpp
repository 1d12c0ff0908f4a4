#include "server/host/origin_validation.hpp"

#include <arpa/inet.h>

#include <string>

#include "core/url/url.hpp"
#include "server/host/checkout_error.hpp"

namespace vesk::server::host {
namespace {

constexpr size_t kOriginLimit = 2048;

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool name_char(char c) { return ascii_alnum(c) || c == '.' || c == '_' || c == '-'; }

bool user_ok(std::string_view user) {
  if (user.empty() || user.front() == '-') return false;
  for (char c : user) {
    if (!name_char(c)) return false;
  }
  return true;
}

bool host_ok(std::string_view host) {
  if (host.empty() || host.front() == '-') return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    std::string inside(host.substr(1, host.size() - 2));
    in6_addr address{};
    return ::inet_pton(AF_INET6, inside.c_str(), &address) == 1;
  }
  bool has_alnum = false;
  for (char c : host) {
    if (!name_char(c)) return false;
    has_alnum = has_alnum || ascii_alnum(c);
  }
  return has_alnum;
}

bool path_ok(std::string_view path) {
  for (char c : path) {
    if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.' && c != '/' && c != '_' && c != '~') {
      return false;
    }
  }
  bool segment = false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view piece = path.substr(start, slash - start);
    if (piece == "." || piece == "..") return false;
    segment = segment || !piece.empty();
    start = slash + 1;
  }
  return segment;
}

// The port of a host-and-port text after its host: "" (none) or ":digits", at most 65535 and
// not 0 (":" alone is refused by the caller before).
bool port_ok(std::string_view port) {
  if (port.empty()) return true;
  if (port.front() != ':') return false;
  std::string_view digits = port.substr(1);
  if (digits.empty()) return false;
  unsigned long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;
  }
  return value != 0;
}

// The host of "host[:port]" (a bracketed IPv6 address keeps its brackets) and the rest.
bool split_host_port(std::string_view host_port, std::string_view& host, std::string_view& port) {
  if (!host_port.empty() && host_port.front() == '[') {
    size_t close = host_port.find(']');
    if (close == std::string_view::npos) return false;
    host = host_port.substr(0, close + 1);
    port = host_port.substr(close + 1);
    return true;
  }
  size_t colon = host_port.find(':');
  host = host_port.substr(0, colon);
  port = colon == std::string_view::npos ? std::string_view() : host_port.substr(colon);
  return true;
}

bool url_form_ok(std::string_view origin, bool ssh) {
  // The whole text is a URL by the rules browsers and git's hosts follow, with a host and no
  // password; the checks on its text below come on top.
  const auto parsed = core::url::parse_url(origin);
  if (!parsed || !parsed->host || !parsed->password.empty() || !host_ok(*parsed->host)) {
    return false;
  }
  size_t scheme_end = origin.find("://");
  std::string_view rest = origin.substr(scheme_end + 3);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash + 1);
  std::string_view host_port = authority;
  if (size_t at = authority.find('@'); at != std::string_view::npos) {
    if (!ssh) return false;
    // The user is the text before the first "@"; a password would follow a ":" in it, which the
    // user rule refuses, and a second "@" leaves characters no host may hold.
    if (!user_ok(authority.substr(0, at))) return false;
    host_port = authority.substr(at + 1);
  }
  if (host_port.empty() || host_port.front() == '-' || host_port.back() == ':') return false;
  std::string_view host;
  std::string_view port;
  if (!split_host_port(host_port, host, port)) return false;
  if (!host_ok(host) || !port_ok(port)) return false;
  return path_ok(path);
}

bool scp_form_ok(std::string_view origin) {
  size_t colon = origin.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view before = origin.substr(0, colon);
  size_t at = before.find('@');
  if (at == std::string_view::npos) return false;
  return user_ok(before.substr(0, at)) && host_ok(before.substr(at + 1)) &&
         path_ok(origin.substr(colon + 1));
}

bool origin_ok(std::string_view origin) {
  if (origin.empty() || origin.size() > kOriginLimit) return false;
  for (char c : origin) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126 || c == '#' || c == '%' || c == '?' || c == '\\') return false;
  }
  if (origin.starts_with("https://")) return url_form_ok(origin, false);
  if (origin.starts_with("ssh://")) return url_form_ok(origin, true);
  return scp_form_ok(origin);
}

}  // namespace

void validate_origin(std::string_view origin) {
  if (!origin_ok(origin)) throw CheckoutError::refusal(texts::kBadOrigin);
}

}  // namespace vesk::server::host
