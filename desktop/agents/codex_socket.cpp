// Connecting CodexSocket: the TCP connection and the WebSocket handshake.
#include "desktop/agents/codex_socket.hpp"

#include <boost/asio/connect.hpp>
#include <boost/beast/websocket.hpp>

#include "desktop/agents/codex_socket_link.hpp"

namespace vesk::desktop::agents {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

CodexSocket::CodexSocket(const Endpoint& endpoint) : link_(std::make_unique<Link>()) {
  tcp::socket& socket = link_->ws.next_layer();
  const tcp::endpoint address(asio::ip::address_v4::loopback(), endpoint.port);
  bool done = false;
  beast::error_code ec;
  socket.async_connect(address, [&](beast::error_code e) { ec = e, done = true; });
  if (!link_->run_until(done, Link::kIoLimit) || ec) throw Failed("connect");

  link_->ws.set_option(
      websocket::stream_base::decorator([token = endpoint.token](websocket::request_type& request) {
        request.set(beast::http::field::authorization, "Bearer " + token);
      }));
  done = false;
  const std::string host = "127.0.0.1:" + std::to_string(endpoint.port);
  link_->ws.async_handshake(host, "/", [&](beast::error_code e) { ec = e, done = true; });
  if (!link_->run_until(done, Link::kIoLimit) || ec) throw Failed("handshake");
  link_->ws.text(true);
}

CodexSocket::~CodexSocket() = default;

}  // namespace vesk::desktop::agents
