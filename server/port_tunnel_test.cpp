// Port tunnels as the desktop sees them: the built vesk-server on pipes, joined to real TCP
// services on the loopback interface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "testing/server_streams.hpp"

namespace vesk::server {
namespace {

namespace msg = rpc::message;
namespace ev = rpc::event;
using testing::ServerClient;
using testing::ServerHome;

const std::filesystem::path kProgram = VESK_SERVER_PROGRAM;

// A TCP service on 127.0.0.1 (or only on ::1) that serves one connection with `serve`.
class LoopbackService {
 public:
  explicit LoopbackService(std::function<void(int fd)> serve, bool ipv6_only = false,
                           int receive_buffer = 0) {
    listener_ = ::socket(ipv6_only ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) {
      ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    if (ipv6_only) {
      const int only = 1;
      ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_loopback;
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ::listen(listener_, 4);
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
    port_ = ntohs(ipv6_only ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    thread_ = std::thread([this, serve] {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      serve(fd);
      ::close(fd);
    });
  }
  ~LoopbackService() {
    ::shutdown(listener_, SHUT_RDWR);  // ends a waiting accept
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// Everything the peer sends until it closes its writing side.
std::string read_to_end(int fd) {
  std::string text;
  char chunk[65536];
  ssize_t got;
  while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0) text.append(chunk, size_t(got));
  return text;
}

void send_text(int fd, const std::string& text) {
  ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

void echo(int fd) {
  char chunk[65536];
  ssize_t got;
  while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
    send_text(fd, std::string(chunk, size_t(got)));
}

std::vector<uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

// A port where nothing listens (just released by a socket bound to it).
uint16_t free_port() {
  LoopbackService closed([](int) {});
  return closed.port();
}

class Tunnels : public ::testing::Test {
 protected:
  void SetUp() override { server.handshake(); }

  uint32_t open(uint16_t port) {
    const uint32_t channel = server.next_channel();
    server.send(channel, msg::TunnelOpen{port});
    return channel;
  }

  // What the tunnel delivers: data (credited back unless `credit` is off), the stream's end.
  struct Seen {
    std::string data;
    size_t data_events = 0;
    size_t tunnel_credits = 0;
    bool closed = false;
    std::optional<std::string> error;
    bool stream_failed = false;
  };

  // Reads one message of the channel into `seen`.
  void read_one(uint32_t channel, Seen& seen, bool credit = true) {
    std::optional<rpc::Message> body = testing::read_on_channel(server, channel);
    if (!body) throw std::runtime_error("the server ended: " + server.stderr_text());
    const auto& alt = static_cast<const rpc::Message::variant&>(*body);
    if (std::holds_alternative<msg::TunnelCredit>(alt)) {
      ++seen.tunnel_credits;
      return;
    }
    if (std::holds_alternative<msg::StreamFailed>(alt)) {
      seen.stream_failed = true;
      return;
    }
    if (!std::holds_alternative<rpc::ServerEvent>(alt)) {
      throw std::runtime_error("not a tunnel message: " + core::json::to_string(*body));
    }
    const auto& event =
        static_cast<const rpc::ServerEvent::variant&>(std::get<rpc::ServerEvent>(alt));
    if (credit) server.send(channel, msg::StreamCredit{});
    if (const auto* data = std::get_if<ev::TunnelData>(&event)) {
      seen.data.append(data->data.begin(), data->data.end());
      ++seen.data_events;
    } else if (std::holds_alternative<ev::TunnelClosed>(event)) {
      seen.closed = true;
    } else if (const auto* error = std::get_if<ev::TunnelError>(&event)) {
      seen.error = error->message;
    } else {
      ADD_FAILURE() << core::json::to_string(*body);
    }
  }

  std::vector<rpc::Message> rest_of(uint32_t channel) { return testing::rest_of_channel(server, channel); }

  ServerHome home;
  ServerClient server{kProgram, home};
};

TEST_F(Tunnels, DataFlowsBothWaysWithOneTunnelCreditPerWrite) {
  LoopbackService service(echo);
  const uint32_t channel = open(service.port());
  // 1 MiB in 64 KiB writes, each answered by one tunnelCredit; the echo comes back whole.
  std::string sent;
  Seen seen;
  for (int i = 0; i < 16; ++i) {
    std::string piece(65536, '\0');
    for (size_t b = 0; b < piece.size(); ++b) piece[b] = char((b * 7 + size_t(i)) & 0xff);
    sent += piece;
    server.send(channel, msg::TunnelData{bytes_of(piece)});
    while (seen.tunnel_credits < size_t(i) + 1 || seen.data.size() < sent.size()) {
      read_one(channel, seen);
      ASSERT_FALSE(seen.closed || seen.error || seen.stream_failed);
    }
  }
  EXPECT_EQ(seen.tunnel_credits, 16u);
  EXPECT_TRUE(seen.data == sent);
  server.send(channel, msg::TunnelClose{});  // the echo service sees the end and closes
  while (!seen.closed) read_one(channel, seen);
  EXPECT_TRUE(rest_of(channel).empty());
}

TEST_F(Tunnels, TheServicesLastWordsArriveAfterTheDesktopCloses) {
  LoopbackService service([](int fd) { send_text(fd, "bye:" + read_to_end(fd)); });
  const uint32_t channel = open(service.port());
  Seen seen;
  server.send(channel, msg::TunnelData{bytes_of("abc")});
  server.send(channel, msg::TunnelClose{});
  while (!seen.closed) {
    read_one(channel, seen);
    ASSERT_FALSE(seen.error || seen.stream_failed);
  }
  EXPECT_EQ(seen.data, "bye:abc");
  EXPECT_EQ(seen.tunnel_credits, 1u);
  EXPECT_TRUE(rest_of(channel).empty());
}

TEST_F(Tunnels, ReachesIpv6OnlyServicesAndNamesAPortWithNoListener) {
  {
    LoopbackService service(echo, true);
    const uint32_t channel = open(service.port());
    Seen seen;
    server.send(channel, msg::TunnelData{bytes_of("over ::1")});
    while (seen.data.size() < 8) {
      read_one(channel, seen);
      ASSERT_FALSE(seen.closed || seen.error || seen.stream_failed) << seen.error.value_or("");
    }
    EXPECT_EQ(seen.data, "over ::1");
    // An aborted stream is not reported as failed. The write's tunnel credit may still be on its
    // way after the echo, so only a failure counts.
    server.send(channel, msg::StreamAbort{});
    for (const rpc::Message& message : rest_of(channel)) {
      EXPECT_TRUE(std::holds_alternative<msg::TunnelCredit>(
          static_cast<const rpc::Message::variant&>(message)))
          << core::json::to_string(message);
    }
  }
  const uint16_t port = free_port();
  const uint32_t channel = open(port);
  Seen seen;
  read_one(channel, seen);
  ASSERT_TRUE(seen.error);
  EXPECT_EQ(seen.error->rfind(
                "Nothing is listening on port " + std::to_string(port) + " on this host: ", 0),
            0u)
      << *seen.error;
  EXPECT_TRUE(rest_of(channel).empty());
}

TEST_F(Tunnels, ADesktopThatStopsCreditingGetsStreamFailed) {
  // 2 MiB from the service takes far more than 32 events of at most 16 KiB.
  LoopbackService service([](int fd) {
    send_text(fd, std::string(2 << 20, 'z'));
    read_to_end(fd);
  });
  const uint32_t channel = open(service.port());
  Seen seen;
  while (!seen.stream_failed) {
    read_one(channel, seen, false);
    ASSERT_FALSE(seen.error);
  }
  EXPECT_EQ(seen.data_events, 32u);
  EXPECT_FALSE(seen.closed);
  EXPECT_TRUE(rest_of(channel).empty());
}

TEST_F(Tunnels, AServiceThatStopsReadingFailsTheStream) {
  // It accepts, then reads nothing until the test is over.
  std::atomic<bool> over{false};
  LoopbackService service(
      [&](int) {
        while (!over) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      },
      false, 4096);
  const uint32_t channel = open(service.port());
  Seen seen;
  const std::string piece(65536, 'p');
  for (int i = 0; i < 512 && !seen.stream_failed; ++i) {
    server.send(channel, msg::TunnelData{bytes_of(piece)});
    while (seen.tunnel_credits < size_t(i) + 1 && !seen.stream_failed) read_one(channel, seen);
  }
  over = true;
  EXPECT_TRUE(seen.stream_failed);
}

}  // namespace
}  // namespace vesk::server
