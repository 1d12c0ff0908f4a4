#include "desktop/shell/http_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "desktop/shell/access.hpp"
#include "desktop/shell/headless_platform.hpp"
#include "testing/bridge_client.hpp"

namespace vesk::desktop::shell {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Answers `app_info`, and `snapshot` with 8 KiB of text (the size of a settings snapshot).
void echo_invoker(Call call, Reply reply) {
  if (call.cmd == "app_info") return reply.resolve(json::Value(json::Object{{"name", json::Value("vesk-ide")}}));
  if (call.cmd == "snapshot") return reply.resolve(json::Value(std::string(8192, 's')));
  reply.reject(json::Value(json::Object{{"kind", json::Value("internal")}, {"message", json::Value("no")}}));
}

class Served : public ::testing::Test {
 protected:
  HeadlessPlatform platform{nullptr};
  Bridge bridge{echo_invoker, platform};
  AssetTable assets{embedded_assets()};
  std::string token = new_token();
  HttpServer server{assets, bridge, token};
  void SetUp() override { server.start(); }
  void TearDown() override { server.stop(); }

  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }

  http::response<http::string_body> get(const std::string& target, std::vector<std::pair<http::field, std::string>> headers,
                                        http::verb method = http::verb::get) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
    http::request<http::empty_body> request(method, target, 11);
    for (auto& [field, value] : headers) request.set(field, value);
    // A server that no longer answers fails the request after a while instead of hanging.
    stream.expires_after(std::chrono::seconds(20));
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    beast::error_code failure;
    http::async_write(stream, request, [&](beast::error_code ec, size_t) {
      if (ec) failure = ec;
      else http::async_read(stream, buffer, response, [&](beast::error_code read_ec, size_t) { failure = read_ec; });
    });
    io.run();
    if (failure) throw beast::system_error(failure);
    return response;
  }
};

TEST_F(Served, ServesThePageWithoutTokenOrCookieAndRefusesForeignHostOrOrigin) {
  const std::string bearer = "Bearer " + token;
  for (const std::string& target : std::vector<std::string>{"/", "/?window=main", "//evil.example/?token=" + token, "/?token=" + token}) {
    auto page = get(target, {{http::field::host, host()}});
    EXPECT_EQ(page.result_int(), 200u) << target;
    EXPECT_EQ(page[http::field::content_type], "text/html") << target;
    EXPECT_EQ(page["Content-Security-Policy"], content_security_policy(server.port())) << target;
    EXPECT_NE(page.body().find("<title>Vesk</title>"), std::string::npos) << target;
    EXPECT_EQ(page.count(http::field::set_cookie), 0u) << target;
    EXPECT_EQ(page.count(http::field::location), 0u) << target;
  }
  EXPECT_EQ(get("/", {{http::field::host, "example.com"}, {http::field::authorization, bearer}}).result_int(), 421u);
  EXPECT_EQ(get("/", {{http::field::host, host()}, {http::field::authorization, bearer}, {http::field::origin, "http://example.com"}}).result_int(), 403u);
  // Anything but reading the page needs the token.
  EXPECT_EQ(get("/", {{http::field::host, host()}}, http::verb::post).result_int(), 401u);
  EXPECT_EQ(get("/", {{http::field::host, host()}, {http::field::authorization, "Bearer " + std::string(64, '0')}}, http::verb::post).result_int(), 401u);
  EXPECT_EQ(get("/", {{http::field::host, host()}, {http::field::authorization, bearer}}, http::verb::post).result_int(), 405u);
}

TEST_F(Served, OpensTheSocketWithTheTokenAsProtocolEntryOrBearer) {
  asio::io_context io;
  // The handshake's answer, or the refusal's status.
  auto handshake = [&](std::vector<std::pair<http::field, std::string>> headers) -> std::pair<unsigned, std::string> {
    websocket::stream<tcp::socket> ws(io);
    beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
    ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
      for (auto& [field, value] : headers) request.set(field, value);
    }));
    websocket::response_type response;
    beast::error_code ec;
    ws.handshake(response, host(), "/ipc?window=main", ec);
    if (!ec) {
      ws.write(asio::buffer(std::string(R"({"id": 1, "cmd": "app_info", "args": {}})")));
      beast::flat_buffer buffer;
      ws.read(buffer);
      EXPECT_EQ(beast::buffers_to_string(buffer.data()), R"({"id":1,"ok":true,"data":{"name":"vesk-ide"}})");
      ws.close(websocket::close_code::normal);
    }
    return {response.result_int(), std::string(response[http::field::sec_websocket_protocol])};
  };
  const std::string origin = "http://" + host();
  using Answer = std::pair<unsigned, std::string>;
  EXPECT_EQ(handshake({{http::field::origin, origin}, {http::field::sec_websocket_protocol, "vesk.v1, vesk-token." + token}}),
            (Answer{101, "vesk.v1"}));
  EXPECT_EQ(handshake({{http::field::authorization, "Bearer " + token}}), (Answer{101, ""}));
  EXPECT_EQ(handshake({{http::field::origin, origin}, {http::field::sec_websocket_protocol, "vesk.v1, vesk-token." + std::string(64, '0')}}).first, 401u);
  EXPECT_EQ(handshake({{http::field::authorization, "Bearer " + std::string(64, '0')}}).first, 401u);
  EXPECT_EQ(handshake({{http::field::origin, origin}, {http::field::sec_websocket_protocol, "vesk.v1"}}).first, 401u);
  EXPECT_EQ(handshake({{http::field::cookie, "vesk_token=" + token}}).first, 401u);
  EXPECT_EQ(handshake({{http::field::origin, "http://evil.example"}, {http::field::sec_websocket_protocol, "vesk.v1, vesk-token." + token}}).first, 403u);
}

TEST_F(Served, CarriesCallsOverTheSocketAndRefusesForeignUpgrades) {
  asio::io_context io;
  auto open = [&](const std::string& origin, const std::string& auth) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(io);
    beast::get_lowest_layer(*ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
    ws->set_option(websocket::stream_base::decorator([=](websocket::request_type& request) {
      if (!origin.empty()) request.set(http::field::origin, origin);
      if (!auth.empty()) request.set(http::field::authorization, auth);
    }));
    ws->handshake(host(), "/ipc?window=main");
    return ws;
  };
  EXPECT_THROW(open("http://" + host(), ""), beast::system_error);
  EXPECT_THROW(open("http://evil.example", "Bearer " + token), beast::system_error);

  auto ws = open("http://" + host(), "Bearer " + token);
  ws->write(asio::buffer(std::string(R"({"id": 1, "cmd": "app_info", "args": {}})")));
  ws->write(asio::buffer(std::string(R"({"id": 2, "cmd": "get_config", "args": {}})")));
  beast::flat_buffer buffer;
  ws->read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), R"({"id":1,"ok":true,"data":{"name":"vesk-ide"}})");
  buffer.consume(buffer.size());
  ws->read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), R"({"id":2,"ok":false,"error":{"kind":"internal","message":"no"}})");
  buffer.consume(buffer.size());
  for (int i = 0; i < 100 && !bridge.has_window("main"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  bridge.emit("config-changed", json::Value(1));
  ws->read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), R"({"event":"config-changed","payload":1})");
}

// Resident memory of this process in bytes: now, or its peak since reset_peak_resident().
size_t resident_bytes(const char* field = "VmRSS:") {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoull(line.substr(std::strlen(field))) * 1024;
  }
  return 0;
}
bool reset_peak_resident() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

TEST_F(Served, KeepsAcceptingAfterRunningOutOfDescriptors) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  asio::io_context io;
  std::vector<tcp::socket> clients;
  for (int i = 0; i < 40; ++i) clients.emplace_back(io).open(tcp::v4());
  size_t open_now = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds)) ++open_now;
    closedir(fds);
  }
  // Room for a few accepted connections only; the rest wait in the listen queue.
  rlimit low = saved;
  low.rlim_cur = open_now + 6;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const tcp::endpoint server_end(asio::ip::make_address("127.0.0.1"), server.port());
  for (auto& client : clients) client.connect(server_end);
  for (int i = 0; i < 500; ++i) {
    int probe = dup(0);
    if (probe < 0) break;  // the table is full: the server's next accept fails
    close(probe);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  clients.clear();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  auto page = get("/", {{http::field::host, host()}, {http::field::authorization, "Bearer " + token}});
  EXPECT_EQ(page.result_int(), 200u);
}

// A page that sends a burst of calls faster than it reads their answers.
TEST_F(Served, BurstOfCallsKeepsMemoryBounded) {
  constexpr size_t MiB = 1024 * 1024;
  vesk::testing::BridgeClient page(server.port(), token);
  const auto call = [](uint64_t id) { return R"({"id":)" + std::to_string(id) + R"(,"cmd":"snapshot","args":{}})"; };
  page.pipeline(100, 0, call);
  const size_t before = resident_bytes();
  ASSERT_TRUE(reset_peak_resident());

  uint64_t answered = 0;
  page.pipeline(40'000, 0, call, [&](std::string_view frame) {
    answered += json::parse(frame).get("ok")->as_bool();
  });
  EXPECT_EQ(answered, 40'000u);
  const size_t peak = resident_bytes("VmHWM:");
  EXPECT_LE(peak, before + 64 * MiB) << "before " << before / MiB << " MiB, peak " << peak / MiB << " MiB";
  size_t after = resident_bytes();
  for (int i = 0; i < 100 && after > before + 16 * MiB; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = resident_bytes();
  }
  EXPECT_LE(after, before + 16 * MiB) << "before " << before / MiB << " MiB, after " << after / MiB << " MiB";
}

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
  for (int i = 0; i < 500 && held->count() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
  for (int i = 0; i < 500 && !own.bridge.has_window("main"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

}  // namespace
}  // namespace vesk::desktop::shell
