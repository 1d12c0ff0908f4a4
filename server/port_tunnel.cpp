#include "server/port_tunnel.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace vesk::server {
namespace event = rpc::event;

namespace {

using namespace std::chrono_literals;

constexpr auto kInputPoll = 50ms;
constexpr size_t kReadChunk = 16384;
constexpr time_t kSendLimitSeconds = 5;

struct Shared {
  std::atomic<bool> reader_finished{false};
};

// A connected socket to `address`, or -1 with errno set.
int connect_to(const sockaddr* address, socklen_t size, int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result;
  do {
    result = ::connect(fd, address, size);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return fd;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

// Connects to the port on 127.0.0.1, else on ::1; -1 with errno of the second attempt.
int connect_loopback(uint16_t port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = connect_to(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, AF_INET);
  if (fd >= 0) return fd;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  v6.sin6_addr = in6addr_loopback;
  return connect_to(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, AF_INET6);
}

bool post(const StreamContext& stream, rpc::ServerEvent event) {
  return post_session_event(*stream.output, stream.channel, std::move(event));
}

// Reads the service's output and sends it to the desktop until either side ends.
void run_tunnel_reader(int fd, StreamContext stream, std::shared_ptr<Shared> shared) {
  std::vector<uint8_t> buffer(kReadChunk);
  rpc::ServerEvent last = event::TunnelClosed{};
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got > 0) {
      event::TunnelData data{{buffer.begin(), buffer.begin() + got}};
      if (!post(stream, std::move(data))) break;
      continue;
    }
    if (got < 0) last = event::TunnelError{std::strerror(errno)};
    break;
  }
  post(stream, std::move(last));
  shared->reader_finished = true;
  ::close(fd);
}

// Writes all of `data`; false on any failure, the send time-out included.
bool send_all(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t sent = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

bool has_gate(const StreamContext& stream) {
  std::lock_guard guard(stream.output->mutex);
  return stream.output->gates.count(stream.channel) != 0;
}

// Writes the desktop's data; false when the tunnel must end (the socket is then shut down).
bool forward(int fd, const StreamContext& stream, const std::vector<uint8_t>& data) {
  if (!has_gate(stream)) {
    ::shutdown(fd, SHUT_RDWR);
    return false;
  }
  if (!send_all(fd, data)) {
    {
      std::lock_guard guard(stream.output->mutex);
      mark_stream_failed(*stream.output, stream.channel);
    }
    ::shutdown(fd, SHUT_RDWR);
    return false;
  }
  bool credited = false;
  {
    std::lock_guard guard(stream.output->mutex);
    if (stream.output->gates.count(stream.channel) != 0) {
      try {
        stream.output->write_frame(stream.channel, rpc::Message(rpc::message::TunnelCredit{}));
        credited = true;
      } catch (const rpc::FrameError&) {
      }
    }
  }
  if (!credited) ::shutdown(fd, SHUT_RDWR);
  return credited;
}

// Serves the desktop's side of an open socket until the tunnel ends.
void serve(int fd, const StreamContext& stream, const Shared& shared) {
  for (;;) {
    if (shared.reader_finished) return;
    ChannelInput input;
    switch (stream.input->pop_for(kInputPoll, input)) {
      case ChannelQueue::Wait::Empty:
        continue;
      case ChannelQueue::Wait::Closed:
        ::shutdown(fd, SHUT_RDWR);
        return;
      case ChannelQueue::Wait::Input:
        break;
    }
    if (const auto* data = std::get_if<rpc::message::TunnelData>(&input)) {
      if (!forward(fd, stream, data->data)) return;
    } else if (std::holds_alternative<rpc::message::TunnelClose>(input)) {
      ::shutdown(fd, SHUT_WR);
    }
  }
}

// Opens the socket and starts its reader; -1 once the failure was reported.
int open_tunnel(const StreamContext& stream, uint16_t port, const std::shared_ptr<Shared>& shared) {
  const int fd = connect_loopback(port);
  if (fd < 0) {
    post(stream, event::TunnelError{"Nothing is listening on port " + std::to_string(port) +
                                    " on this host: " + std::strerror(errno)});
    return -1;
  }
  const timeval limit{kSendLimitSeconds, 0};
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
    post(stream, event::TunnelError{"Could not set the tunnel write timeout."});
    ::close(fd);
    return -1;
  }
  const int reader_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (reader_fd < 0) {
    post(stream, event::TunnelError{std::strerror(errno)});
    ::close(fd);
    return -1;
  }
  try {
    std::thread(run_tunnel_reader, reader_fd, stream, shared).detach();
  } catch (const std::exception& error) {
    ::close(reader_fd);
    post(stream, event::TunnelError{error.what()});
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void run_port_tunnel(const StreamContext& stream, const rpc::message::TunnelOpen& open) {
  auto shared = std::make_shared<Shared>();
  const int fd = open_tunnel(stream, open.port, shared);
  if (fd >= 0) {
    serve(fd, stream, *shared);
    ::close(fd);
  }
  stream.input->close();
  finish_stream(*stream.output, stream.channel);
}

}  // namespace vesk::server
