// Accepting a page's WebSocket: the one unit that compiles the WebSocket's server handshake.
#include <boost/beast/websocket/stream.hpp>

#include "desktop/shell/page_socket_session.hpp"

namespace vesk::desktop::shell {
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

void PageSocket::accept(http::request<http::string_body> request, std::optional<std::string_view> protocol) {
  ws_.read_message_max(limits_.message_bytes);
  // Each message goes out as one frame: cut into the stream's default 4 KiB pieces, a terminal's
  // output cost a write and a completion for every piece.
  ws_.auto_fragment(false);
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  if (protocol) {
    ws_.set_option(websocket::stream_base::decorator([answer = std::string(*protocol)](websocket::response_type& response) {
      response.set(http::field::sec_websocket_protocol, answer);
    }));
  }
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return self->end();
    self->bridge_.attach(self);
    self->read();
  });
}

}  // namespace vesk::desktop::shell
