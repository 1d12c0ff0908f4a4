// Opening the socket; the calls travel in bridge_client_pipeline.cpp, so that each unit compiles
// only the WebSocket operations it uses.
#include "testing/bridge_client.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>

namespace vesk::testing {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

BridgeClient::BridgeClient(uint16_t port, const std::string& token, const std::string& window) : ws_(io_) {
  beast::get_lowest_layer(ws_).connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
    request.set(beast::http::field::authorization, "Bearer " + token);
  }));
  ws_.read_message_max(0);
  ws_.handshake("127.0.0.1:" + std::to_string(port), "/ipc?window=" + window);
}

}  // namespace vesk::testing
