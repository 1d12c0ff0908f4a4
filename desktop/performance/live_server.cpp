#include "desktop/performance/live_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "core/json/uuid.hpp"
#include "core/net/loopback_peer.hpp"
#include "desktop/performance/live_request.hpp"

namespace vesk::desktop::performance {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kReady =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n: ready\n\n";
constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
constexpr std::string_view kUnavailable =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nCache-Control: no-store\r\n"
    "Connection: close\r\n\r\n";
constexpr std::string_view kKeepalive = ": keepalive\n\n";
constexpr std::string_view kEventPrefix = "event: metrics\ndata: ";

constexpr size_t kMaxRequestBytes = 4096;
constexpr size_t kMaxStreamingReaders = 2;
constexpr int kAcceptAttempts = 8;
constexpr auto kRequestWindow = 2s;
constexpr auto kWriteWindow = 1s;
constexpr auto kKeepaliveAfter = 15s;
constexpr int kPassMillis = 100;

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

enum class Phase { Reading, Streaming, Closing };
enum class Step { Keep, Close };

struct Connection {
  int fd = -1;
  Phase phase = Phase::Reading;
  std::string request;
  Clock::time_point request_deadline;
  // The pending write: its bytes (kept alive by `owner` when they are an event), how many are
  // written, and its deadline.
  std::shared_ptr<const std::string> owner;
  std::string_view pending;
  size_t written = 0;
  bool has_pending = false;
  Clock::time_point write_deadline;
  Clock::time_point last_write;
  std::optional<uint64_t> last_sent;  // sequence number of the last event queued
};

void close_connection(Connection& connection) {
  if (connection.fd >= 0) ::close(connection.fd);
  connection.fd = -1;
}

void queue(Connection& connection, std::string_view bytes, std::shared_ptr<const std::string> owner,
           Clock::time_point now) {
  connection.owner = std::move(owner);
  connection.pending = bytes;
  connection.written = 0;
  connection.has_pending = true;
  connection.write_deadline = now + kWriteWindow;
}

// Writes what the socket takes of the pending bytes.
Step write_pending(Connection& connection, Clock::time_point now) {
  if (now >= connection.write_deadline) return Step::Close;
  const std::string_view rest = connection.pending.substr(connection.written);
  const ssize_t sent = ::send(connection.fd, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Step::Keep : Step::Close;
  if (sent == 0) return Step::Close;
  connection.written += static_cast<size_t>(sent);
  if (connection.written == connection.pending.size()) {
    connection.has_pending = false;
    connection.owner.reset();
    connection.pending = {};
    connection.last_write = now;
  }
  return Step::Keep;
}

struct Latest {
  std::shared_ptr<const std::string> event;
  std::optional<uint64_t> sequence;
};

}  // namespace

struct LiveServer::Hub {
  std::mutex mutex;
  std::shared_ptr<const std::string> latest;
  std::optional<uint64_t> sequence;
  std::atomic<bool> stop{false};
  int wake_fd = -1;

  ~Hub() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  void wake() const {
    const uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }
  Latest read() {
    std::lock_guard lock(mutex);
    return Latest{latest, sequence};
  }
};

namespace {

class LiveLoop {
 public:
  LiveLoop(int listener, std::string host, std::string token, LiveServer::Hub& hub)
      : listener_(listener), host_(std::move(host)), token_(std::move(token)), hub_(hub) {}

  void run() {
    while (!hub_.stop.load()) {
      pass(Clock::now());
      wait_for_activity();
    }
    for (Connection& connection : connections_) close_connection(connection);
    if (overflow_) close_connection(*overflow_);
    ::close(listener_);
  }

 private:
  void pass(Clock::time_point now) {
    accept_readers(now);
    if (!connections_.empty()) {
      const Latest latest = hub_.read();
      std::erase_if(connections_, [&](Connection& connection) {
        if (serve(connection, now, &latest, true) == Step::Keep) return false;
        close_connection(connection);
        return true;
      });
    }
    if (overflow_ && serve(*overflow_, now, nullptr, false) == Step::Close) {
      close_connection(*overflow_);
      overflow_.reset();
    }
  }

  void accept_readers(Clock::time_point now) {
    if (now < accept_resumes_) return;
    for (int attempt = 0; attempt < kAcceptAttempts; ++attempt) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        // Out of descriptors the waiting peer keeps the listener readable: rest before the next
        // try instead of polling it round again at once.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          accept_resumes_ = now + std::chrono::milliseconds(kPassMillis);
        }
        return;
      }
      if (!core::net::is_loopback_peer(peer)) {
        ::close(fd);
        continue;
      }
      const int on = 1;
      (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      Connection connection;
      connection.fd = fd;
      connection.request_deadline = now + kRequestWindow;
      connection.last_write = now;
      if (connections_.size() < kMaxStreamingReaders) {
        connections_.push_back(std::move(connection));
      } else if (!overflow_) {
        overflow_ = std::move(connection);
      } else {
        ::close(fd);
      }
    }
  }

  Step serve(Connection& connection, Clock::time_point now, const Latest* latest, bool may_stream) {
    switch (connection.phase) {
      case Phase::Reading:
        return read_request(connection, now, may_stream);
      case Phase::Streaming:
        return stream(connection, now, latest);
      case Phase::Closing:
        if (write_pending(connection, now) == Step::Close) return Step::Close;
        if (connection.has_pending) return Step::Keep;
        ::shutdown(connection.fd, SHUT_WR);
        return Step::Close;
    }
    return Step::Close;
  }

  Step answer(Connection& connection, Clock::time_point now, std::string_view text, Phase phase) {
    queue(connection, text, nullptr, now);
    connection.phase = phase;
    return serve(connection, now, nullptr, false);
  }

  Step read_request(Connection& connection, Clock::time_point now, bool may_stream) {
    if (now >= connection.request_deadline || connection.request.size() >= kMaxRequestBytes) {
      return answer(connection, now, kForbidden, Phase::Closing);
    }
    char buffer[kMaxRequestBytes];
    const ssize_t n = ::recv(connection.fd, buffer, kMaxRequestBytes - connection.request.size(), MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Step::Keep : Step::Close;
    if (n == 0) return Step::Close;
    connection.request.append(buffer, static_cast<size_t>(n));
    if (connection.request.size() < 4) return Step::Keep;
    const size_t end = connection.request.find("\r\n\r\n");
    if (end == std::string::npos) return Step::Keep;
    if (end + 4 != connection.request.size()) return answer(connection, now, kForbidden, Phase::Closing);
    if (!valid_live_request(std::string_view(connection.request).substr(0, end), host_, token_)) {
      return answer(connection, now, kForbidden, Phase::Closing);
    }
    if (!may_stream) return answer(connection, now, kUnavailable, Phase::Closing);
    connection.request.clear();
    connection.request.shrink_to_fit();
    queue(connection, kReady, nullptr, now);
    connection.phase = Phase::Streaming;
    return write_pending(connection, now);
  }

  Step stream(Connection& connection, Clock::time_point now, const Latest* latest) {
    // A reader never sends anything after its request: data or its end closes the stream.
    char byte;
    const ssize_t n = ::recv(connection.fd, &byte, 1, MSG_DONTWAIT);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return Step::Close;
    if (!connection.has_pending) {
      if (latest && latest->event && (!connection.last_sent || connection.last_sent != latest->sequence)) {
        queue(connection, *latest->event, latest->event, now);
        connection.last_sent = latest->sequence;
      } else if (now - connection.last_write >= kKeepaliveAfter) {
        queue(connection, kKeepalive, nullptr, now);
      } else {
        return Step::Keep;
      }
    }
    return write_pending(connection, now);
  }

  // Sleeps until a socket needs attention, the hub wakes the thread, or the next pass is due.
  void wait_for_activity() {
    std::vector<pollfd> fds;
    fds.push_back({hub_.wake_fd, POLLIN, 0});
    fds.push_back({listener_, static_cast<short>(Clock::now() < accept_resumes_ ? 0 : POLLIN), 0});
    const auto watch = [&fds](const Connection& connection) {
      short events = POLLIN;
      if (connection.has_pending) events |= POLLOUT;
      fds.push_back({connection.fd, events, 0});
    };
    for (const Connection& connection : connections_) watch(connection);
    if (overflow_) watch(*overflow_);
    if (::poll(fds.data(), fds.size(), kPassMillis) > 0 && (fds[0].revents & POLLIN)) {
      uint64_t count;
      (void)!::read(hub_.wake_fd, &count, sizeof count);
    }
  }

  int listener_;
  std::string host_;
  std::string token_;
  LiveServer::Hub& hub_;
  std::vector<Connection> connections_;
  std::optional<Connection> overflow_;
  Clock::time_point accept_resumes_{};
};

}  // namespace

std::optional<std::string> frame_live_event(std::string_view json) {
  if (kEventPrefix.size() + json.size() + 2 > kMaxLiveEventBytes) return std::nullopt;
  if (json.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  std::string event;
  event.reserve(kEventPrefix.size() + json.size() + 2);
  event.append(kEventPrefix).append(json).append("\n\n");
  return event;
}

std::string new_live_token() {
  std::string token;
  for (int half = 0; half < 2; ++half) {
    for (char c : core::json::Uuid::v4().to_string()) {
      if (c != '-') token.push_back(c);
    }
  }
  return token;
}

std::unique_ptr<LiveServer> LiveServer::start() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) throw_errno("could not open the live stream's socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(listener);
    throw std::system_error(error, std::generic_category(), "could not bind the live stream");
  }
  const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  std::unique_ptr<LiveServer> server(new LiveServer());
  server->credentials_ = LiveCredentials{"http://" + host + "/v1/live", new_live_token()};
  server->hub_ = std::make_shared<Hub>();
  server->hub_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (server->hub_->wake_fd < 0) {
    const int error = errno;
    ::close(listener);
    throw std::system_error(error, std::generic_category(), "could not create the live stream's wake-up");
  }
  try {
    server->thread_ = std::thread([raw = server.get(), listener, host, token = server->credentials_.token] {
      raw->run(listener, host, token);
    });
  } catch (const std::system_error&) {
    ::close(listener);
    throw;
  }
  return server;
}

void LiveServer::run(int listener, std::string host, std::string token) {
  // The kernel keeps 15 bytes of a thread's name: "vesk-performance-live" becomes its first 15.
  ::pthread_setname_np(::pthread_self(), "vesk-performanc");
  LiveLoop(listener, std::move(host), std::move(token), *hub_).run();
}

LiveServer::~LiveServer() { stop(); }

void LiveServer::stop() {
  if (!thread_.joinable()) return;
  hub_->stop.store(true);
  hub_->wake();
  thread_.join();
}

bool LiveServer::publish(const LiveMetrics& metrics) {
  auto event = frame_live_event(core::json::to_string(metrics));
  if (!event) return false;
  {
    std::lock_guard lock(hub_->mutex);
    hub_->latest = std::make_shared<const std::string>(std::move(*event));
    hub_->sequence = hub_->sequence ? *hub_->sequence + 1 : 0;
  }
  // The server's next pass, at most 100 ms away, sends it: the sampler never wakes the thread.
  return true;
}

}  // namespace vesk::desktop::performance
