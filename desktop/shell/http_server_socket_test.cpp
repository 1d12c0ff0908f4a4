// The loopback server's page sockets: the token as a protocol entry or bearer, the origin check,
// and calls, answers and events over an open socket.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <thread>

#include "desktop/shell/http_server.hpp"
#include "desktop/shell/testing/served.hpp"

namespace vesk::desktop::shell {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using testing::Served;

TEST_F(Served, OpensTheSocketWithTheTokenAsProtocolEntryOrBearer) {
  asio::io_context io;
  // The handshake's answer, or the refusal's status.
  auto handshake = [&](std::vector<std::pair<http::field, std::string>> headers)
      -> std::pair<unsigned, std::string> {
    websocket::stream<tcp::socket> ws(io);
    beast::get_lowest_layer(ws).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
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
      EXPECT_EQ(beast::buffers_to_string(buffer.data()),
                R"({"id":1,"ok":true,"data":{"name":"vesk-ide"}})");
      ws.close(websocket::close_code::normal);
    }
    return {response.result_int(), std::string(response[http::field::sec_websocket_protocol])};
  };
  const std::string origin = "http://" + host();
  using Answer = std::pair<unsigned, std::string>;
  EXPECT_EQ(handshake({{http::field::origin, origin},
                       {http::field::sec_websocket_protocol, "vesk.v1, vesk-token." + token}}),
            (Answer{101, "vesk.v1"}));
  EXPECT_EQ(handshake({{http::field::authorization, "Bearer " + token}}), (Answer{101, ""}));
  EXPECT_EQ(handshake({{http::field::origin, origin},
                       {http::field::sec_websocket_protocol,
                        "vesk.v1, vesk-token." + std::string(64, '0')}})
                .first,
            401u);
  EXPECT_EQ(handshake({{http::field::authorization, "Bearer " + std::string(64, '0')}}).first,
            401u);
  EXPECT_EQ(
      handshake({{http::field::origin, origin}, {http::field::sec_websocket_protocol, "vesk.v1"}})
          .first,
      401u);
  EXPECT_EQ(handshake({{http::field::cookie, "vesk_token=" + token}}).first, 401u);
  EXPECT_EQ(handshake({{http::field::origin, "http://evil.example"},
                       {http::field::sec_websocket_protocol, "vesk.v1, vesk-token." + token}})
                .first,
            403u);
}

TEST_F(Served, CarriesCallsOverTheSocketAndRefusesForeignUpgrades) {
  asio::io_context io;
  auto open = [&](const std::string& origin, const std::string& auth) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(io);
    beast::get_lowest_layer(*ws).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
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
  EXPECT_EQ(beast::buffers_to_string(buffer.data()),
            R"({"id":1,"ok":true,"data":{"name":"vesk-ide"}})");
  buffer.consume(buffer.size());
  ws->read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()),
            R"({"id":2,"ok":false,"error":{"kind":"internal","message":"no"}})");
  buffer.consume(buffer.size());
  for (int i = 0; i < 100 && !bridge.has_window("main"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  bridge.emit("config-changed", json::Value(1));
  ws->read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), R"({"event":"config-changed","payload":1})");
}

// A message past the 64 MiB limit closes the socket with 1009, whether it comes as one frame (as
// browsers send it) or as fragments: the page reads the close frame, not a reset connection.
TEST_F(Served, ClosesWith1009OnAMessagePastTheLimit) {
  asio::io_context io;
  const std::string frame =
      R"({"id": 1, "cmd": "app_info", "args": {"pad": ")" + std::string(64u << 20, 'p') + R"("}})";
  for (bool fragmented : {false, true}) {
    SCOPED_TRACE(fragmented ? "fragments" : "one frame");
    websocket::stream<tcp::socket> ws(io);
    beast::get_lowest_layer(ws).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
    ws.set_option(websocket::stream_base::decorator([this](websocket::request_type& request) {
      request.set(http::field::authorization, "Bearer " + token);
    }));
    ws.handshake(host(), "/ipc?window=main");
    ws.auto_fragment(fragmented);
    beast::error_code ec;
    ws.write(asio::buffer(frame), ec);
    beast::flat_buffer buffer;
    ws.read(buffer, ec);
    EXPECT_EQ(ec, websocket::error::closed) << ec.message();
    EXPECT_EQ(ws.reason().code, websocket::close_code::too_big);
  }
}

}  // namespace
}  // namespace vesk::desktop::shell
