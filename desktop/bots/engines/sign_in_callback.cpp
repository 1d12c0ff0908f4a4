#include "desktop/bots/engines/sign_in_callback.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "core/net/tcp_socket_table.hpp"

namespace vesk::desktop::bots {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kLongestHead = 16384;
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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoded; none for a broken escape.
std::optional<std::string> decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<SignInCallback> parse_sign_in_callback(std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  const size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const size_t question = target.find('?');
  if (target.substr(0, question) != "/auth/callback") return std::nullopt;
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  static constexpr std::array<std::string_view, 4> kKeys = {"code", "state", "error", "client_id"};
  std::array<std::optional<std::string>, 4> values;
  size_t start = 0;
  while (start <= query.size() && !query.empty()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    if (!pair.empty()) {
      const size_t equals = pair.find('=');
      const std::optional<std::string> key = decoded(pair.substr(0, equals));
      const std::optional<std::string> value =
          equals == std::string_view::npos ? std::string() : decoded(pair.substr(equals + 1));
      if (!key || !value) return std::nullopt;
      for (size_t i = 0; i < kKeys.size(); ++i) {
        if (*key != kKeys[i]) continue;
        if (values[i]) return std::nullopt;
        values[i] = *value;
      }
    }
    if (end == query.size()) break;
  }
  const auto& [code, state, error, client_id] = values;
  if (!state) return std::nullopt;
  if (error) return SignInDenied{*state};
  if (!code) return std::nullopt;
  return SignInAuthorized{*code, *state, client_id};
}

CallbackConnections::CallbackConnections(int listener, std::chrono::milliseconds head_limit)
    : listener_(listener), head_limit_(head_limit) {}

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

bool CallbackConnections::step(Connection& connection, const Answer* answer) {
  char buffer[4096];
  while (true) {
    const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return false;
    }
    if (connection.answered) continue;  // read and dropped
    const size_t from = connection.head.size() >= 3 ? connection.head.size() - 3 : 0;
    connection.head.append(buffer, static_cast<size_t>(n));
    const size_t end = connection.head.find("\r\n\r\n", from);
    if (end == std::string::npos) {
      if (connection.head.size() > kLongestHead) return false;
      continue;
    }
    if (answer == nullptr || end + 4 > kLongestHead) return false;
    send_all(connection.fd, (*answer)(std::string_view(connection.head).substr(0, end + 4)));
    ::shutdown(connection.fd, SHUT_WR);
    connection.answered = true;
    connection.head.clear();
    connection.until = Clock::now() + kLinger;
  }
  return Clock::now() < connection.until;
}

void CallbackConnections::serve(std::chrono::milliseconds wait, const Answer& answer) {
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

}  // namespace vesk::desktop::bots
