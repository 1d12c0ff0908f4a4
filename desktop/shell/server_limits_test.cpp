#include "desktop/shell/server_limits.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "desktop/shell/access.hpp"
#include "desktop/shell/headless_platform.hpp"
#include "desktop/shell/http_server.hpp"
#include "desktop/shell/testing/echo_invoker.hpp"
#include "testing/bridge_client.hpp"
#include "testing/eventually.hpp"
#include "testing/other_user_connections.hpp"

namespace vesk::desktop::shell {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using testing::echo_invoker;

// A server of its own, with its own limits and commands.
struct OwnServer {
  OwnServer(ServerLimits limits, Invoker invoker) : bridge(std::move(invoker), platform), server(assets, bridge, token, limits) {
    server.start();
  }
  ~OwnServer() { server.stop(); }
  HeadlessPlatform platform{nullptr};
  Bridge bridge;
  AssetTable assets{embedded_assets()};
  std::string token = new_token();
  HttpServer server;
};

// Whether the server ends the connection (end of stream or reset) within a generous wait.
bool ended_by_server(tcp::socket& socket) {
  pollfd polled{socket.native_handle(), POLLIN, 0};
  if (poll(&polled, 1, 10'000) != 1) return false;
  char byte;
  return recv(socket.native_handle(), &byte, 1, 0) <= 0;
}

tcp::socket connect_raw(asio::io_context& io, uint16_t port) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  return socket;
}

TEST(ServerLimits, ClosesHttpConnectionsPastTheCap) {
  ServerLimits limits;
  limits.http_connections = 4;
  limits.request_timeout = std::chrono::minutes(5);
  OwnServer own(limits, echo_invoker);
  // Pages do not count: their connections have become sockets.
  vesk::testing::BridgeClient page(own.server.port(), own.token);
  asio::io_context io;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(connect_raw(io, own.server.port()));
  tcp::socket fifth = connect_raw(io, own.server.port());
  EXPECT_TRUE(ended_by_server(fifth));
  page.pipeline(1, 1, [](uint64_t id) { return R"({"id":)" + std::to_string(id) + R"(,"cmd":"app_info"})"; });

  idle.clear();
  const std::string host = "127.0.0.1:" + std::to_string(own.server.port());
  bool served = false;
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    tcp::socket socket = connect_raw(io, own.server.port());
    const std::string request = "GET / HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + own.token + "\r\n\r\n";
    beast::error_code ec;
    asio::write(socket, asio::buffer(request), ec);
    char head[12] = {};
    asio::read(socket, asio::buffer(head), ec);
    served = !ec && std::string_view(head, 12) == "HTTP/1.1 200";
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
}

// Whether a plain GET of the page on a new connection is answered 200.
bool page_loads(asio::io_context& io, uint16_t port) {
  tcp::socket socket = connect_raw(io, port);
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  beast::error_code ec;
  asio::write(socket, asio::buffer(request), ec);
  char head[12] = {};
  asio::read(socket, asio::buffer(head), ec);
  return !ec && std::string_view(head, 12) == "HTTP/1.1 200";
}

TEST(ServerLimits, IdleConnectionsOfAnotherUserLeaveThisUsersSlotsFree) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  OwnServer own(ServerLimits{}, echo_invoker);
  const vesk::testing::OtherUserConnections neighbour(own.server.port(), 80);
  asio::io_context io;
  int loaded = 0;
  for (int i = 0; i < 89; ++i) loaded += page_loads(io, own.server.port()) ? 1 : 0;
  EXPECT_EQ(loaded, 89);
}

TEST(ServerLimits, EndsRequestsThatDoNotArriveInTime) {
  ServerLimits limits;
  limits.request_timeout = std::chrono::milliseconds(300);
  OwnServer own(limits, echo_invoker);
  asio::io_context io;
  tcp::socket silent = connect_raw(io, own.server.port());
  EXPECT_TRUE(ended_by_server(silent));
  // One byte of the headers at a time keeps no connection open past the timeout.
  tcp::socket slow = connect_raw(io, own.server.port());
  const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(400, 'x');
  bool ended = false;
  for (size_t i = 0; i < head.size() && !ended; ++i) {
    beast::error_code ec;
    asio::write(slow, asio::buffer(head.data() + i, 1), ec);
    pollfd polled{slow.native_handle(), POLLIN, 0};
    ended = ec || poll(&polled, 1, 50) == 1;
  }
  EXPECT_TRUE(ended);
}

// Calls that the test answers when it chooses.
struct HeldCalls {
  std::mutex mutex;
  std::vector<Reply> replies;
  size_t count() {
    std::lock_guard lock(mutex);
    return replies.size();
  }
  void answer_all() {
    std::lock_guard lock(mutex);
    for (auto& reply : replies) reply.resolve(json::Value());
  }
};

TEST(ServerLimits, StopsReadingASocketWhileItsCallsAreInFlight) {
  ServerLimits limits;
  limits.calls_in_flight = 4;
  auto held = std::make_shared<HeldCalls>();
  OwnServer own(limits, [held](Call, Reply reply) {
    std::lock_guard lock(held->mutex);
    held->replies.push_back(std::move(reply));
  });
  vesk::testing::BridgeClient page(own.server.port(), own.token);
  for (int id = 1; id <= 10; ++id) {
    page.stream().write(asio::buffer(R"({"id":)" + std::to_string(id) + R"(,"cmd":"hold"})"));
  }
  vesk::testing::eventually([&] { return held->count() >= 4; }, std::chrono::seconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(held->count(), 4u);

  std::set<uint64_t> answered;
  beast::flat_buffer buffer;
  while (answered.size() < 10) {
    // Read only while an answer is on its way: the next calls reach the server once it reads again.
    for (int i = 0; i < 500 && held->count() <= answered.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(held->count(), answered.size());
    held->answer_all();
    page.stream().read(buffer);
    answered.insert(json::parse(beast::buffers_to_string(buffer.data())).get("id")->as_u64());
    buffer.consume(buffer.size());
  }
  EXPECT_EQ(held->count(), 10u);
}

TEST(ServerLimits, ClosesASocketThatStopsReadingItsEvents) {
  ServerLimits limits;
  limits.unsent_bytes = 64 * 1024;
  OwnServer own(limits, echo_invoker);
  vesk::testing::BridgeClient page(own.server.port(), own.token);
  vesk::testing::eventually([&] { return own.bridge.has_window("main"); }, std::chrono::seconds(5));
  const json::Value payload(std::string(16 * 1024, 'e'));
  for (int i = 0; i < 20'000 && own.bridge.has_window("main"); ++i) {
    own.bridge.emit("bot-reply-delta", payload);
    if (i % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(own.bridge.has_window("main"));
  beast::flat_buffer buffer;
  beast::error_code ec;
  while (!ec) page.stream().read(buffer, ec);
}

// Terminal output is never dropped and never closes the page: its sender waits for the page.
TEST(ServerLimits, ChannelOutputWaitsForASlowPage) {
  ServerLimits limits;
  limits.unsent_bytes = 64 * 1024;
  constexpr uint32_t kChunks = 4000;
  std::atomic<uint32_t> sent{0};
  std::thread producer;
  OwnServer own(limits, [&](Call call, Reply reply) {
    auto channel = call.channels.bind(*call.args.get("onOutput"));
    producer = std::thread([&sent, channel] {
      const std::vector<uint8_t> chunk(16 * 1024, 'o');
      for (uint32_t i = 0; i < kChunks; ++i) {
        if (!channel->send_bytes(chunk)) return;
        ++sent;
      }
      channel->end();
    });
    reply.resolve(json::Value());
  });
  vesk::testing::BridgeClient page(own.server.port(), own.token);
  page.stream().write(asio::buffer(std::string(R"({"id":1,"cmd":"terminal_attach","args":{"onOutput":"__CHANNEL__:3"}})")));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(sent.load(), kChunks);  // held back while the page reads nothing

  uint32_t next_index = 0;
  bool ended = false;
  beast::flat_buffer buffer;
  while (!ended) {
    page.stream().read(buffer);
    const std::string frame = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    if (page.stream().got_binary()) {
      ASSERT_EQ(frame.size(), 9u + 16 * 1024);
      uint32_t index = 0;
      std::memcpy(&index, frame.data() + 5, 4);
      EXPECT_EQ(index, next_index++);
    } else {
      ended = frame.find(R"("end":true)") != std::string::npos;
    }
  }
  producer.join();
  EXPECT_EQ(next_index, kChunks);
  EXPECT_TRUE(own.bridge.has_window("main"));
}

TEST(ServerLimits, ClosesASocketThatSendsBinaryOrOversizeFrames) {
  ServerLimits limits;
  limits.message_bytes = 1024;
  OwnServer own(limits, echo_invoker);
  struct Case {
    bool binary;
    size_t size;
    websocket::close_code code;
  } cases[] = {
      {true, 60, websocket::close_code::unknown_data},
      {false, 2000, websocket::close_code::too_big},
      {true, 2000, websocket::close_code::too_big},
  };
  for (const Case& c : cases) {
    vesk::testing::BridgeClient page(own.server.port(), own.token);
    page.stream().binary(c.binary);
    std::string frame = R"({"id": 1, "cmd": "app_info", "args": {"pad": ")";
    frame += std::string(c.size - frame.size() - 3, 'p') + R"("}})";
    page.stream().write(asio::buffer(frame));
    beast::flat_buffer buffer;
    beast::error_code ec;
    page.stream().read(buffer, ec);
    // The close frame arrives; the server may drop the connection before the page answers it.
    EXPECT_TRUE(ec) << c.size;
    EXPECT_EQ(page.stream().reason().code, c.code) << c.size << " " << ec.message();
  }
}

// Threads still sending channel output when the server stops hold the page's socket while it
// closes; the last of them may let it go after the server is gone, which must be safe.
TEST(ServerLimits, SocketsHeldByOtherThreadsMayOutliveTheServer) {
  constexpr int kProducers = 32;
  for (int round = 0; round < 5; ++round) {
    ServerLimits limits;
    limits.unsent_bytes = 0;
    std::vector<std::thread> producers;
    std::unique_ptr<vesk::testing::BridgeClient> page;  // outlives the server: it never reads
    {
      OwnServer own(limits, [&](Call call, Reply reply) {
        for (uint32_t id = 1; id <= kProducers; ++id) {
          producers.emplace_back([channel = call.channels.open(id)] {
            const std::vector<uint8_t> chunk(256 * 1024, 'o');
            while (channel->send_bytes(chunk)) {
            }
          });
        }
        reply.resolve(json::Value());
      });
      page = std::make_unique<vesk::testing::BridgeClient>(own.server.port(), own.token);
      page->stream().write(asio::buffer(std::string(R"({"id":1,"cmd":"produce","args":{}})")));
      for (int i = 0; i < 1000 && producers.size() < kProducers; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_EQ(producers.size(), size_t(kProducers));
    }
    for (auto& producer : producers) producer.join();
  }
}

}  // namespace
}  // namespace vesk::desktop::shell
