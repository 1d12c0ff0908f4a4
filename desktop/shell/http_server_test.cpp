#include "desktop/shell/http_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "desktop/shell/access.hpp"
#include "desktop/shell/headless_platform.hpp"
#include "desktop/shell/testing/echo_invoker.hpp"
#include "testing/bridge_client.hpp"

namespace vesk::desktop::shell {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using testing::echo_invoker;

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

}  // namespace
}  // namespace vesk::desktop::shell
