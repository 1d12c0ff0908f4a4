// The HTTP pieces shared by both HTTP transports, and the Streamable HTTP transport: one POST per
// message, answered by one JSON body or by an event stream that carries the response.
#include "desktop/bots/mcp/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

#include "core/json/json.hpp"
#include "core/url/url.hpp"
#include "desktop/bots/mcp/event_stream.hpp"
#include "desktop/bots/mcp/transports.hpp"

namespace vesk::desktop::bots {
namespace {

namespace http = core::http;

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '!' && c <= '~'; });
}

// A header value of visible ASCII, blanks and tabs between.
bool readable_header(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= ' ' && c <= '~') || c == '\t'; });
}

std::optional<std::string> header_of(const http::HttpHeaders& headers,
                                     std::string_view lower_name) {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return value;
  }
  return std::nullopt;
}

class StreamableHttpTransport final : public McpTransport {
 public:
  explicit StreamableHttpTransport(McpHttpTransport transport) : t_(std::move(transport)) {}

  void negotiated(const std::string& version) override {
    if (version == "2024-11-05") throw McpError(kMcpUnsupported);
    t_.protocol_version = version;
  }

  std::optional<json::Value> exchange(const json::Value& message,
                                      std::optional<uint32_t> response_id,
                                      const McpLimit& limit) override {
    check_mcp_deadline(limit);
    const std::string body = mcp_message_text(message);
    std::optional<std::string> failure;
    std::optional<json::Value> found;
    bool event_stream = false;
    std::string json_body;
    size_t lines = 0;
    McpEventStream events(false);

    auto before_line = [&] {
      try {
        check_mcp_deadline(limit);
      } catch (const McpError& error) {
        failure = error.what();
        return false;
      }
      if (++lines > kMcpWaitLimit) {
        failure = std::string(kMcpUnsupported);
        return false;
      }
      return true;
    };
    auto on_event = [&](McpEvent& event) {
      json::Value got;
      try {
        got = json::parse(event.data);
      } catch (const std::exception&) {
        failure = std::string(kMcpUnsupported);
        return false;
      }
      if (is_mcp_response_to(got, *response_id)) {
        found = std::move(got);
        return false;
      }
      if (auto answer = answer_mcp_server_request(got)) {
        try {
          McpHttpReading dropped;
          dropped.on_head = [](long, const http::HttpHeaders&) { return false; };
          mcp_http_post(t_, t_.url, json::to_string(*answer), limit, dropped, [] { return false; });
        } catch (const McpError& error) {
          failure = error.what();
          return false;
        }
      }
      return true;
    };

    McpHttpReading reading;
    reading.on_head = [&](long status, const http::HttpHeaders& headers) {
      if (status < 200 || status > 299) return true;
      if (!t_.protocol_version) {
        if (auto id = header_of(headers, "mcp-session-id")) {
          if (id->empty() || id->size() > 256 || !visible_ascii(*id)) {
            failure = std::string(kMcpUnsupported);
            return false;
          }
          t_.session_id = *id;
        }
      }
      if (!response_id) return false;  // a notification: its answer is not read
      event_stream = is_mcp_event_stream(headers);
      return true;
    };
    reading.on_piece = [&](std::string_view piece, const http::HttpHeaders&) {
      if (!event_stream) {
        if (json_body.size() + piece.size() > kMcpMessageLimit) {
          failure = std::string(kMcpUnsupported);
          return false;
        }
        json_body.append(piece);
        return true;
      }
      try {
        return events.feed(piece, before_line, on_event);
      } catch (const McpError& error) {
        failure = error.what();
        return false;
      }
    };
    mcp_http_post(t_, t_.url, body, limit, reading,
                  [&] { return found.has_value() || failure.has_value(); });
    if (failure) throw McpError(*failure);
    if (!response_id) return std::nullopt;
    if (found) return found;
    if (event_stream) throw McpError(kMcpUnsupported);  // the stream ended before the response
    try {
      json::Value got = json::parse(json_body);
      if (is_mcp_response_to(got, *response_id)) return got;
    } catch (const std::exception&) {
    }
    throw McpError(kMcpUnsupported);
  }

 private:
  McpHttpTransport t_;
};

}  // namespace

bool is_mcp_event_stream(const http::HttpHeaders& headers) {
  const std::optional<std::string> type = header_of(headers, "content-type");
  if (!type || !readable_header(*type)) return false;
  std::string_view kind(*type);
  kind = kind.substr(0, kind.find(';'));
  while (!kind.empty() && (kind.back() == ' ' || kind.back() == '\t')) kind.remove_suffix(1);
  while (!kind.empty() && (kind.front() == ' ' || kind.front() == '\t')) kind.remove_prefix(1);
  return lower_ascii(kind) == "text/event-stream";
}

bool is_loopback_host(std::string_view host) {
  if (host.size() == 9 && lower_ascii(host) == "localhost") return true;
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  // Dotted decimal IPv4 with the first octet 127, or IPv6 ::1 in any of its spellings.
  const std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

McpHttpTransport build_mcp_http_transport(const json::Value& entry) {
  const json::Value* url = entry.get("url");
  if (url == nullptr || !url->is_string()) throw McpError(kMcpUnsupported);
  const auto parsed = core::url::parse_url(url->as_string());
  if (!parsed) throw McpError("The MCP address is not a valid URL.");
  const std::string& scheme = parsed->scheme;
  if ((scheme != "http" && scheme != "https") || parsed->fragment || !parsed->username.empty() ||
      !parsed->password.empty()) {
    throw McpError("Use an HTTP(S) MCP URL without embedded credentials or a fragment.");
  }
  McpHttpTransport transport;
  // Requests go to the address as parsed here, so that the host the rules below judge is the host
  // reached: the text as written can read otherwise to the HTTP client ("http://127.0.0.1\@x/").
  transport.url = parsed->href();
  if (const json::Value* headers = entry.get("headers");
      headers != nullptr && headers->is_object()) {
    static constexpr std::string_view kProtected[] = {"host",
                                                      "accept",
                                                      "connection",
                                                      "content-type",
                                                      "content-length",
                                                      "mcp-session-id",
                                                      "transfer-encoding",
                                                      "proxy-authorization",
                                                      "mcp-protocol-version"};
    for (const auto& [name, value] : headers->as_object()) {
      const std::string lower = lower_ascii(name);
      if (std::find(std::begin(kProtected), std::end(kProtected), lower) != std::end(kProtected)) {
        throw McpError("The MCP configuration overrides a protocol header.");
      }
      if (!value.is_string()) throw McpError(kMcpUnsupported);
      transport.headers.emplace_back(name, value.as_string());
    }
  }
  if (scheme == "http" && !is_loopback_host(parsed->hostname()) && !transport.headers.empty()) {
    throw McpError("Use HTTPS for an MCP connection that sends credentials.");
  }
  return transport;
}

long mcp_http_post(const McpHttpTransport& transport, const std::string& target,
                   const std::string& body, const McpLimit& limit, const McpHttpReading& reading,
                   const std::function<bool()>& finished) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(limit.deadline - McpClock::now());
  if (left.count() <= 0) throw McpError(kMcpTimedOut);
  http::HttpSettings settings;  // no redirect is followed
  settings.any_http = true;     // the address passed the scheme rules above
  http::HttpRequest request;
  request.method = "POST";
  request.url = target;
  request.headers = {{"content-type", "application/json"},
                     {"accept", "application/json, text/event-stream"}};
  if (transport.protocol_version)
    request.headers.emplace_back("mcp-protocol-version", *transport.protocol_version);
  if (transport.session_id) request.headers.emplace_back("mcp-session-id", *transport.session_id);
  for (const auto& header : transport.headers) request.headers.push_back(header);
  request.body = body;
  request.time_limit = left;
  long head_status = 0;
  request.on_head = [&](long status, const http::HttpHeaders& headers) {
    head_status = status;
    return reading.on_head ? reading.on_head(status, headers) : true;
  };
  request.stream = [&](std::string_view piece, const http::HttpHeaders& headers) {
    return reading.on_piece ? reading.on_piece(piece, headers) : true;
  };
  request.keep_going = [&] { return limit.stop == nullptr || !limit.stop->load(); };
  const http::HttpOutcome outcome = http::HttpClient(settings).send(std::move(request));
  long status = head_status;
  if (const auto* response = std::get_if<http::HttpResponse>(&outcome)) {
    status = response->status;
  } else if (!finished()) {
    if (limit.stop != nullptr && limit.stop->load()) throw McpError(kMcpStopped);
    if (std::get<http::HttpFailure>(outcome) == http::HttpFailure::TimedOut)
      throw McpError(kMcpTimedOut);
    if (head_status == 401 || head_status == 403) throw McpError(kMcpSignIn);
    throw McpError(kMcpUnreachable);
  }
  if (finished() && status >= 200 && status <= 299) return status;
  if (status == 401 || status == 403) throw McpError(kMcpSignIn);
  if (status >= 400) throw McpError(kMcpUnreachable);
  if (status < 200 || status > 299) {
    throw McpError("The MCP endpoint did not accept the request; redirects are not followed.");
  }
  return status;
}

bool same_mcp_origin(const std::string& base, const std::string& resolved) {
  const auto a = core::url::parse_url(base);
  const auto b = core::url::parse_url(resolved);
  if (!a || !b || b->fragment || !b->username.empty() || !b->password.empty()) return false;
  return a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

std::unique_ptr<McpTransport> open_mcp_streamable_http(const json::Value& entry) {
  return std::make_unique<StreamableHttpTransport>(build_mcp_http_transport(entry));
}

}  // namespace vesk::desktop::bots
