// The HTTP pieces of the MCP client: an entry's address and headers checked into an
// McpHttpTransport, one POST of a message within the time left, and the checks on addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http/http_client.hpp"
#include "desktop/bots/mcp/session.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kMcpSignIn =
    "The MCP server requires sign-in or rejected the configured credentials.";
inline constexpr std::string_view kMcpUnreachable =
    "Could not reach the MCP endpoint. Check its URL, network and TLS settings.";

struct McpHttpTransport {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // as configured, in order
  std::optional<std::string> session_id;
  std::optional<std::string> protocol_version;
};

// Throws McpError with the texts of a bad address or header.
McpHttpTransport build_mcp_http_transport(const json::Value& entry);

// Whether the answer's content-type (visible ASCII, blanks and tabs between), cut at its first
// ";" and trimmed, is "text/event-stream" in any letter case.
bool is_mcp_event_stream(const core::http::HttpHeaders& headers);

// "localhost" in any case, an IPv4 address 127.x.x.x or ::1 (brackets allowed).
bool is_loopback_host(std::string_view host);

// What to do with the answer of one POST while it arrives.
struct McpHttpReading {
  // The head, before any of the body; false ends the call (the body is not read).
  std::function<bool(long status, const core::http::HttpHeaders& headers)> on_head;
  // A piece of a 2xx body; false ends the call.
  std::function<bool(std::string_view piece, const core::http::HttpHeaders& headers)> on_piece;
};

// POSTs `body` to `target` with the transport's headers, bounded by the time left. Throws McpError:
// sign-in for 401 and 403, unreachable for other error statuses and failures, the redirect text for
// 1xx and 3xx; nothing when `finished` says the reader ended the call on purpose.
long mcp_http_post(const McpHttpTransport& transport, const std::string& target,
                   const std::string& body, const McpLimit& limit, const McpHttpReading& reading,
                   const std::function<bool()>& finished);

// Whether `resolved` has the scheme, host and port of `base`, and no fragment, user or password.
bool same_mcp_origin(const std::string& base, const std::string& resolved);

}  // namespace vesk::desktop::bots
