#include "core/agents/hub_request.hpp"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "core/files/text.hpp"
#include "core/json/text.hpp"
#include "core/net/tcp_socket_table.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

namespace vesk::core::agents {
namespace {

constexpr size_t kReadChunk = 4096;
// What the listener takes of a new connection without waiting.
constexpr size_t kFirstReadBytes = 65536;
constexpr size_t kMaxHeaderBytes = 16'384;
constexpr uint64_t kMaxBodyBytes = 1'048'576;
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
// However slowly its bytes come, a request's head is complete within this time or answered 400:
// an idle or trickling client holds its slot no longer.
constexpr std::chrono::seconds kHeadDeadline{5};
constexpr std::chrono::seconds kReadLimit{2};

using Clock = std::chrono::steady_clock;

constexpr std::string_view kOk = "200 OK";
constexpr std::string_view kNoContent = "204 No Content";
constexpr std::string_view kBadRequest = "400 Bad Request";
constexpr std::string_view kUnauthorized = "401 Unauthorized";
constexpr std::string_view kNotFound = "404 Not Found";
constexpr std::string_view kUnavailable = "503 Service Unavailable";

std::string_view refusal_status(HubRefusal refusal) {
  return refusal == HubRefusal::NotFound ? kNotFound : kUnavailable;
}

timeval to_timeval(std::chrono::microseconds limit) {
  return timeval{static_cast<time_t>(limit.count() / 1'000'000),
                 static_cast<suseconds_t>(limit.count() % 1'000'000)};
}

void set_timeouts(int fd) {
  const timeval limit = to_timeval(kReadLimit);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// One read of at most 4096 bytes appended to `buffer`, waiting no longer than the read limit nor
// past `deadline`; false on end of stream, error or time-out.
bool read_more(int fd, std::string& buffer, std::optional<Clock::time_point> deadline = {}) {
  if (deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(*deadline - Clock::now());
    if (left.count() <= 0) return false;
    const timeval limit = to_timeval(std::min<std::chrono::microseconds>(left, kReadLimit));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// An unsigned decimal that fits 64 bits, with an optional leading "+".
std::optional<uint64_t> parse_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Compares in time that depends only on the hub token's length: every byte of it is visited and
// the length difference is folded into the same result.
bool token_matches(std::string_view presented, std::string_view expected) {
  uint64_t difference = presented.size() ^ expected.size();
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char other = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
    difference |= static_cast<unsigned char>(expected[i]) ^ other;
  }
  return difference == 0;
}

struct Request {
  std::string method;
  std::string path;
  std::optional<std::string> token;
  std::string body;
};

// Splits UTF-8 text at Unicode white space, as the request line's words are found.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  for (size_t pos = 0; pos < line.size();) {
    const size_t at = pos;
    const auto c = text::next_code_point(line, pos);
    const bool space = c && text::is_whitespace(*c);
    if (!space && start == std::string_view::npos) start = at;
    if (space && start != std::string_view::npos) {
      out.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    }
  }
  if (start != std::string_view::npos) out.push_back(line.substr(start));
  return out;
}

// A request's head as far as it is buffered: its request line, token and body length.
struct Head {
  Request request;
  size_t body_start = 0;
  uint64_t length = 0;
};

enum class HeadState { Partial, Bad, Read };

// Reads the head in `buffer`: Partial while its end has not arrived (and at most 16 KiB are
// buffered), Bad when it is to be answered 400.
HeadState parse_head(std::string_view buffer, Head& head) {
  if (buffer.size() < kHeaderEnd.size()) return HeadState::Partial;
  const size_t header_end = buffer.find(kHeaderEnd);
  if (header_end == std::string::npos) {
    return buffer.size() > kMaxHeaderBytes ? HeadState::Bad : HeadState::Partial;
  }
  head.body_start = header_end + kHeaderEnd.size();
  const std::string_view block(buffer.data(), head.body_start);
  if (!json::text::valid_utf8(block)) return HeadState::Bad;

  Request& request = head.request;
  head.length = 0;
  bool first = true;
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find("\r\n", at);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view line = block.substr(at, end - at);
    at = end + 2;
    if (first) {
      first = false;
      const auto parts = words(line);
      if (parts.size() < 2) return HeadState::Bad;
      request.method = parts[0];
      request.path = parts[1];
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = files::ascii_lower(core::text::trim(line.substr(0, colon)));
    const std::string_view value = core::text::trim(line.substr(colon + 1));
    if (name == "x-vesk-token") {
      request.token = std::string(value);
    } else if (name == "content-length") {
      const auto parsed = parse_length(value);
      if (!parsed) return HeadState::Bad;
      head.length = *parsed;
    }
  }
  return head.length > kMaxBodyBytes ? HeadState::Bad : HeadState::Read;
}

// Reads the rest of the request after the bytes already in `buffer`; none when it is to be
// answered 400.
std::optional<Request> read_request(int fd, std::string buffer) {
  const auto head_deadline = Clock::now() + kHeadDeadline;
  Head head;
  HeadState state;
  // Bytes that came with the connection count as reads of at most 4096 bytes, so the head limit
  // holds however the bytes arrived.
  size_t seen = std::min(buffer.size(), kReadChunk);
  while ((state = parse_head(std::string_view(buffer).substr(0, seen), head)) ==
         HeadState::Partial) {
    if (seen < buffer.size()) {
      seen = std::min(buffer.size(), seen + kReadChunk);
      continue;
    }
    if (!read_more(fd, buffer, head_deadline)) return std::nullopt;
    seen = buffer.size();
  }
  if (state == HeadState::Bad) return std::nullopt;
  set_timeouts(fd);  // each read of the body waits up to the read limit again
  while (buffer.size() - head.body_start < head.length) {
    if (!read_more(fd, buffer)) return std::nullopt;
  }
  head.request.body = buffer.substr(head.body_start, head.length);
  return std::move(head.request);
}

// The whole request when it is already in `buffer`.
std::optional<Request> whole_request(const std::string& buffer) {
  Head head;
  HeadState state = HeadState::Partial;
  for (size_t seen = 0; state == HeadState::Partial && seen < buffer.size();) {
    seen = std::min(buffer.size(), seen + kReadChunk);
    state = parse_head(std::string_view(buffer).substr(0, seen), head);
  }
  if (state != HeadState::Read || buffer.size() - head.body_start < head.length) {
    return std::nullopt;
  }
  head.request.body = buffer.substr(head.body_start, head.length);
  return std::move(head.request);
}

template <class T>
std::optional<T> read_body(const std::string& body) {
  try {
    return json::from_str<T>(body);
  } catch (const json::Error&) {
    return std::nullopt;
  }
}

// Tool calls hold at most 48 of the request slots, so hooks and approval questions find one.
class ToolSlot {
 public:
  explicit ToolSlot(HubState& hub) : hub_(hub) {
    taken_ = hub_.tool_calls_in_flight.fetch_add(1) < kHubToolCallSlots;
  }
  ~ToolSlot() { hub_.tool_calls_in_flight.fetch_sub(1); }
  ToolSlot(const ToolSlot&) = delete;
  ToolSlot& operator=(const ToolSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  HubState& hub_;
  bool taken_ = false;
};

std::string route_hook(HubState& hub, const std::string& body) {
  const auto envelope = read_body<Envelope>(body);
  if (!envelope) return hub_answer(kBadRequest);
  const auto harness = parse_harness_id(envelope->harness);
  if (!harness) return hub_answer(kBadRequest);
  return hub_answer(
      hub.deliver_hook(envelope->session_id, *harness, envelope->payload) ? kNoContent : kNotFound);
}

std::string route_tool(HubState& hub, const std::string& body) {
  const auto call = read_body<ToolCall>(body);
  if (!call) return hub_answer(kBadRequest);
  const ToolSlot slot(hub);
  if (!slot.taken()) return hub_answer(kUnavailable);
  auto result =
      hub.call_tool(call->session_id, call->agent.value_or(""), call->tool, call->arguments);
  if (auto* refusal = std::get_if<HubRefusal>(&result)) return hub_answer(refusal_status(*refusal));
  return hub_answer(kOk, json::to_string(std::get<json::Value>(result)));
}

std::string route_gate(HubState& hub, const std::string& body) {
  const auto envelope = read_body<Envelope>(body);
  if (!envelope || parse_harness_id(envelope->harness) != HarnessId::Claude) {
    return hub_answer(kBadRequest);
  }
  auto decision = hub.ask_gate(envelope->session_id, envelope->payload);
  if (auto* refusal = std::get_if<HubRefusal>(&decision)) {
    return hub_answer(refusal_status(*refusal));
  }
  return hub_answer(kOk, json::to_string(std::get<GateDecision>(decision)));
}

std::string answer_request(const std::optional<Request>& request, HubState& hub) {
  if (!request) return hub_answer(kBadRequest);
  const bool known_path = request->path == "/agent-hook" || request->path == "/agent-tool" ||
                          request->path == "/agent-gate";
  if (request->method != "POST" || !known_path) return hub_answer(kNotFound);
  if (!request->token || !token_matches(*request->token, hub.token())) {
    return hub_answer(kUnauthorized);
  }
  try {
    if (request->path == "/agent-hook") return route_hook(hub, request->body);
    if (request->path == "/agent-tool") return route_tool(hub, request->body);
    return route_gate(hub, request->body);
  } catch (const std::exception&) {
    // A consumer that failed gives no answer it could stand behind.
    return hub_answer(kUnavailable);
  }
}

// What a new connection has sent already, without waiting.
std::string waiting_bytes(int fd) {
  char buffer[kFirstReadBytes];
  ssize_t n;
  do {
    n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

std::string hub_answer(std::string_view status, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: application/json\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

void handle_hub_request(int fd, HubState& hub, std::string received) {
  set_timeouts(fd);
  write_all(fd, answer_request(read_request(fd, std::move(received)), hub));
  ::close(fd);
}

void admit_hub_connection(const std::shared_ptr<HubState>& hub, int fd,
                          WholeHookEvents whole_hooks) {
  // A hook event that came whole with the connection may be answered here, slot or not, where
  // its sink only queues it: a thread would cost the agent tool more than the event itself. The
  // token decides what it gets, as on every path.
  std::string received;
  if (whole_hooks == WholeHookEvents::OnTheListener) {
    received = waiting_bytes(fd);
    if (auto request = whole_request(received); request && request->path == "/agent-hook") {
      set_timeouts(fd);
      write_all(fd, answer_request(request, *hub));
      ::close(fd);
      return;
    }
  }
  // Everything else (tool calls, approval questions, requests still arriving) needs a slot for
  // its peer and a thread of its own.
  auto slot = hub->request_slots.take(net::peer_is_this_user(fd));
  if (!slot) {
    ::close(fd);
    return;
  }
  try {
    std::thread([hub, fd, slot = std::move(slot), received = std::move(received)]() mutable {
      ::pthread_setname_np(::pthread_self(), "agent-hook-requ");
      handle_hub_request(fd, *hub, std::move(received));
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
}

}  // namespace vesk::core::agents
