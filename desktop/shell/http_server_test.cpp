#include "desktop/shell/http_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "desktop/shell/access.hpp"
#include "desktop/shell/headless_platform.hpp"

namespace vesk::desktop::shell {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

void echo_invoker(Call call, Reply reply) {
  if (call.cmd == "app_info") return reply.resolve(json::Value(json::Object{{"name", json::Value("vesk-ide")}}));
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
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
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

}  // namespace
}  // namespace vesk::desktop::shell
