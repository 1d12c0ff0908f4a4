#include "core/agents/hub_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/agents/hub_file.hpp"
#include "core/json/text.hpp"
#include "core/net/tcp_socket_table.hpp"

namespace vesk::core::agents {
namespace {

std::string system_text(int error) {
  return std::strerror(error);
}

timeval to_timeval(std::chrono::milliseconds limit) {
  const auto ms = std::max<int64_t>(limit.count(), 1);
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

int connect_tcp(uint16_t port, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw HubClientError(system_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) {
      const int error = errno;
      ::close(fd);
      throw HubClientError(system_text(error));
    }
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&waiting, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    int error = ready == 0 ? ETIMEDOUT : 0;
    socklen_t length = sizeof error;
    if (ready > 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (ready < 0) error = errno;
    if (error != 0) {
      ::close(fd);
      throw HubClientError(system_text(error));
    }
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int connect_unix(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) {
    throw HubClientError("the hub's socket path is too long");
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw HubClientError(system_text(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    throw HubClientError(system_text(error));
  }
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    throw HubClientError("the hub's socket belongs to another user");
  }
  return fd;
}

std::optional<std::string> utf8_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !json::text::valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<HubTarget> loopback_hub_from_env() {
  auto hub = resolve_hub_address();
  if (!hub) return std::nullopt;
  return HubTarget{HubEndpoint{hub->port}, std::move(hub->token)};
}

std::optional<HubTarget> hub_endpoint_from_env() {
  auto token = utf8_env("VESK_HOOK_TOKEN");
  auto socket = utf8_env("VESK_HOOK_SOCKET");
  if (!token || token->empty() || !socket) return std::nullopt;
  return HubTarget{HubEndpoint{std::filesystem::path(*socket)}, std::move(*token)};
}

HubConnection::HubConnection(const HubEndpoint& endpoint, std::chrono::milliseconds connect_limit) {
  if (const auto* port = std::get_if<uint16_t>(&endpoint.where)) {
    fd_ = connect_tcp(*port, connect_limit);
    // The socket that took this connection, asked of the kernel before anything is written.
    if (net::tcp_peer_uid(fd_) != ::getuid()) {
      ::close(fd_);
      throw HubClientError("the hub's port belongs to another user");
    }
  } else {
    fd_ = connect_unix(std::get<std::filesystem::path>(endpoint.where));
  }
}

HubConnection::~HubConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void HubConnection::set_write_limit(std::chrono::milliseconds limit) {
  const timeval value = to_timeval(limit);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

void HubConnection::set_read_limit(std::chrono::milliseconds limit) {
  const timeval value = to_timeval(limit);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

void HubConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw HubClientError(system_text(n < 0 ? errno : EPIPE));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string HubConnection::read_once(size_t max) {
  std::string out(max, '\0');
  for (;;) {
    const ssize_t n = ::recv(fd_, out.data(), max, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw HubClientError(system_text(errno));
    out.resize(static_cast<size_t>(n));
    return out;
  }
}

std::string HubConnection::read_to_end(size_t max) {
  std::string out;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw HubClientError(system_text(errno));
    if (n == 0) return out;
    out.append(chunk, std::min(static_cast<size_t>(n), max - out.size()));
    if (out.size() >= max) return out;
  }
}

std::string hub_request_text(std::string_view path, std::string_view token, std::string_view body,
                             bool token_first) {
  const std::string type = "Content-Type: application/json\r\n";
  const std::string token_line = "X-Vesk-Token: " + std::string(token) + "\r\n";
  std::string out = "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  out += token_first ? token_line + type : type + token_line;
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace vesk::core::agents
