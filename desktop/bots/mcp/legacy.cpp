// The legacy HTTP+SSE transport: one long GET event stream read by its own thread, which first
// names the endpoint to POST messages to and then carries every response and server request as a
// "message" event. At most 8 such streams are open in the whole program.
#include <pthread.h>

#include <atomic>
#include <thread>
#include <variant>

#include "core/http/url_parts.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/mcp/event_stream.hpp"
#include "desktop/bots/mcp/http.hpp"
#include "desktop/bots/mcp/transports.hpp"
#include "desktop/remote/bounded_queue.hpp"

namespace vesk::desktop::bots {
namespace {

namespace http = core::http;

constexpr std::string_view kLegacyClosed = "The legacy MCP event stream closed.";
constexpr std::string_view kLegacyNotOpened = "Could not open the legacy MCP event stream.";
constexpr size_t kLegacyStreams = 8;
constexpr size_t kLegacyLines = 4096;
constexpr std::chrono::seconds kLegacyLifetime{205};

std::atomic<size_t> open_streams{0};

struct Endpoint {
  std::string text;
};
struct Failure {
  std::string text;
};
using StreamItem = std::variant<json::Value, Endpoint, Failure>;

bool take_slot() {
  size_t seen = open_streams.load();
  do {
    if (seen >= kLegacyStreams) return false;
  } while (!open_streams.compare_exchange_weak(seen, seen + 1));
  return true;
}

// The stream thread's body: the failure that ended the stream, or none when it ended quietly.
std::optional<std::string> read_event_stream(const McpHttpTransport& t,
                                             remote::BoundedQueue<StreamItem>& queue) {
  http::HttpRequest request;
  request.url = t.url;
  request.headers = {{"accept", "text/event-stream"}};
  for (const auto& header : t.headers) request.headers.push_back(header);
  request.time_limit = kLegacyLifetime;
  std::optional<std::string> failure;
  bool quiet_end = false;
  bool head_seen = false;
  size_t lines = 0;
  McpEventStream events(true);
  request.on_head = [&](long status, const http::HttpHeaders& headers) {
    head_seen = true;
    // An error status fails the GET itself; an informational or redirect status, or a 2xx
    // answer that is no event stream, is the wrong kind of answer.
    if (status == 401 || status == 403) {
      failure = std::string(kMcpSignIn);
    } else if (status >= 400) {
      failure = std::string(kLegacyNotOpened);
    } else if (status < 200 || status > 299 || !is_mcp_event_stream(headers)) {
      failure = "The legacy MCP URL did not return a text/event-stream response.";
    }
    return !failure;
  };
  auto before_line = [&] {
    if (++lines > kLegacyLines) quiet_end = true;
    return !quiet_end;
  };
  auto on_event = [&](McpEvent& event) {
    StreamItem item;
    if (event.name.empty() || event.name == "message") {
      try {
        item = json::parse(event.data);
      } catch (const std::exception&) {
        failure = std::string(kMcpUnsupported);
        return false;
      }
    } else if (event.name == "endpoint") {
      if (!core::json::text::valid_utf8(event.data)) {
        failure = std::string(kMcpUnsupported);
        return false;
      }
      item = Endpoint{event.data};
    } else {
      return true;
    }
    if (!queue.push(std::move(item))) quiet_end = true;
    return !quiet_end;
  };
  request.stream = [&](std::string_view piece, const http::HttpHeaders&) {
    try {
      if (!events.feed(piece, before_line, on_event)) return false;
    } catch (const McpError& error) {
      failure = error.what();
      return false;
    }
    // The stream ends with its last allowed line, not when a further one comes.
    if (lines >= kLegacyLines) quiet_end = true;
    return !quiet_end;
  };
  request.keep_going = [&] { return !queue.closed(); };
  http::HttpSettings settings;
  settings.any_http = true;
  const http::HttpOutcome outcome = http::HttpClient(settings).send(std::move(request));
  if (failure) return failure;
  if (quiet_end || queue.closed()) return std::nullopt;
  if (const auto* gone = std::get_if<http::HttpFailure>(&outcome)) {
    if (*gone == http::HttpFailure::TimedOut) {
      return head_seen ? std::string(kMcpUnsupported) : std::string(kMcpTimedOut);
    }
    return head_seen ? std::string(kMcpUnsupported) : std::string(kLegacyNotOpened);
  }
  return std::nullopt;  // the server ended the stream
}

class LegacyTransport final : public McpTransport {
 public:
  explicit LegacyTransport(McpHttpTransport t) : t_(std::move(t)) {}

  ~LegacyTransport() override {
    queue_.close();
    if (thread_.joinable()) thread_.join();
  }

  // Starts the stream thread (the slot is taken) and waits for the endpoint.
  void open(const McpLimit& limit) {
    try {
      thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "vesk-mcp-sse");
        std::optional<std::string> failure = read_event_stream(t_, queue_);
        if (failure) queue_.push(Failure{*failure});
        queue_.close();
        open_streams.fetch_sub(1);
      });
    } catch (const std::system_error&) {
      open_streams.fetch_sub(1);
      throw McpError("The MCP event stream could not start.");
    }
    StreamItem first = wait(limit);
    const auto* endpoint = std::get_if<Endpoint>(&first);
    if (endpoint == nullptr) throw McpError(kMcpUnsupported);
    std::optional<std::string> resolved = core::http::resolve_url(t_.url, endpoint->text);
    if (!resolved) throw McpError(kMcpUnsupported);
    if (!same_mcp_origin(t_.url, *resolved)) {
      throw McpError("The legacy MCP server returned an endpoint outside its configured origin.");
    }
    endpoint_ = *resolved;
  }

  std::optional<json::Value> exchange(const json::Value& message,
                                      std::optional<uint32_t> response_id,
                                      const McpLimit& limit) override {
    const std::string text = mcp_message_text(message);
    check_mcp_deadline(limit);
    post(text, limit);
    if (!response_id) return std::nullopt;
    for (size_t received = 0; received < kMcpWaitLimit; ++received) {
      StreamItem item = wait(limit);
      if (std::holds_alternative<Endpoint>(item)) throw McpError(kMcpUnsupported);
      json::Value& got = std::get<json::Value>(item);
      if (is_mcp_response_to(got, *response_id)) return std::move(got);
      if (auto answer = answer_mcp_server_request(got)) post(json::to_string(*answer), limit);
    }
    throw McpError(kMcpOverLimit);
  }

 private:
  // The next item of the stream: a message or an endpoint; a failure is thrown.
  StreamItem wait(const McpLimit& limit) {
    for (;;) {
      check_mcp_deadline(limit);
      bool closed = false;
      std::optional<StreamItem> item = queue_.pop_until(McpClock::now() + kMcpPollSlice, &closed);
      if (closed) throw McpError(kLegacyClosed);
      if (!item) continue;
      if (auto* failure = std::get_if<Failure>(&*item)) throw McpError(failure->text);
      return std::move(*item);
    }
  }

  void post(const std::string& text, const McpLimit& limit) {
    McpHttpReading unread;
    unread.on_head = [](long, const http::HttpHeaders&) { return false; };
    mcp_http_post(t_, endpoint_, text, limit, unread, [] { return false; });
  }

  McpHttpTransport t_;
  std::string endpoint_;
  remote::BoundedQueue<StreamItem> queue_{8};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<McpTransport> open_mcp_legacy(const json::Value& entry, const McpLimit& limit) {
  McpHttpTransport t = build_mcp_http_transport(entry);
  if (!take_slot()) throw McpError("Too many legacy MCP streams are already open.");
  auto transport = std::make_unique<LegacyTransport>(std::move(t));
  transport->open(limit);
  return transport;
}

}  // namespace vesk::desktop::bots
