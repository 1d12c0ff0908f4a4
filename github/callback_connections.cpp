#include "github/callback_connections.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/net/tcp_socket_table.hpp"

namespace vesk::github {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kLongestHead = 16384;
constexpr size_t kLongestRequestLine = 4096;
constexpr auto kLinger = std::chrono::seconds(1);
constexpr auto kLongestPoll = std::chrono::milliseconds(100);

// Sends all of `text`, waiting at most a second each time the socket is full.
void send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return;
      continue;
    }
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

CallbackConnections::CallbackConnections(int listener, std::chrono::milliseconds head_limit,
                                         std::string unfinished, HeadEnd head_end)
    : listener_(listener),
      head_limit_(head_limit),
      unfinished_(std::move(unfinished)),
      head_end_(head_end) {}

CallbackConnections::~CallbackConnections() {
  for (const Connection& connection : open_) ::close(connection.fd);
}

void CallbackConnections::wait_for_input(std::chrono::milliseconds wait, bool with_listener) const {
  std::vector<pollfd> polled;
  if (with_listener) polled.push_back({listener_, POLLIN, 0});
  const auto now = Clock::now();
  auto until = now + wait;
  for (const Connection& connection : open_) {
    if (with_listener || connection.answered) polled.push_back({connection.fd, POLLIN, 0});
    until = std::min(until, connection.until);
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
  if (::poll(polled.data(), polled.size(),
             static_cast<int>(std::clamp<int64_t>(left.count(), 0, kLongestPoll.count()))) < 0 &&
      errno != EINTR) {
    throw std::system_error(errno, std::generic_category(), "poll");
  }
}

void CallbackConnections::take_new() {
  while (true) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      throw std::system_error(errno, std::generic_category(), "accept");
    }
    if (!core::net::peer_is_this_user(fd)) {
      ::close(fd);
      continue;
    }
    open_.push_back({fd, {}, Clock::now() + head_limit_, false});
  }
}

void CallbackConnections::answer_with(Connection& connection, std::string_view text) {
  send_all(connection.fd, text);
  ::shutdown(connection.fd, SHUT_WR);
  connection.answered = true;
  connection.head.clear();
  connection.until = Clock::now() + kLinger;
}

bool CallbackConnections::step(Connection& connection, const ReadAnswer* answer) {
  // A head that will not come whole: answered with `unfinished_`, or the connection ends.
  const auto give_up = [&] {
    if (answer == nullptr || unfinished_.empty()) return false;
    answer_with(connection, unfinished_);
    return true;
  };
  char buffer[4096];
  while (true) {
    const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
    if (n == 0) {
      // A peer that closed before its head was whole may still read the answer.
      if (!connection.answered) give_up();
      return false;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return false;
    }
    if (connection.answered) continue;  // read and dropped
    // The head ends at its blank line, or at the request line's line feed; `longest` counts the
    // marker.
    const bool line = head_end_ == HeadEnd::RequestLine;
    const std::string_view marker = line ? "\n" : "\r\n\r\n";
    const size_t longest = line ? kLongestRequestLine : kLongestHead;
    const size_t kept = std::min(connection.head.size(), marker.size() - 1);
    const size_t from = connection.head.size() - kept;
    connection.head.append(buffer, static_cast<size_t>(n));
    const size_t end = connection.head.find(marker, from);
    if (end == std::string::npos) {
      // Without its marker the head can still be whole only while it is shorter than `longest`.
      if (connection.head.size() >= longest && !give_up()) return false;
      continue;
    }
    if (end + marker.size() > longest) {
      if (!give_up()) return false;
      continue;
    }
    if (answer == nullptr) return false;
    answer_with(connection,
                (*answer)(std::string_view(connection.head).substr(0, end + marker.size()),
                          connection.head));
  }
  // One reading of the clock: read twice, a connection whose head limit passed between the two
  // would be closed unanswered.
  const auto now = Clock::now();
  if (!connection.answered && now >= connection.until) return give_up();
  return now < connection.until;
}

void CallbackConnections::serve(std::chrono::milliseconds wait, const Answer& answer) {
  serve_reads(wait, [&](std::string_view head, std::string_view) { return answer(head); });
}

void CallbackConnections::serve_reads(std::chrono::milliseconds wait, const ReadAnswer& answer) {
  wait_for_input(wait, true);
  take_new();
  std::erase_if(open_, [&](Connection& connection) {
    if (step(connection, &answer)) return false;
    ::close(connection.fd);
    return true;
  });
}

void CallbackConnections::finish(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  std::erase_if(open_, [](const Connection& connection) {
    if (connection.answered) return false;
    ::close(connection.fd);
    return true;
  });
  while (!open_.empty() && Clock::now() < end) {
    wait_for_input(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()),
                   false);
    std::erase_if(open_, [&](Connection& connection) {
      if (step(connection, nullptr) && Clock::now() < end) return false;
      ::close(connection.fd);
      return true;
    });
  }
}

}  // namespace vesk::github
