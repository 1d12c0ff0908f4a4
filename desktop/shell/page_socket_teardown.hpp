// The TCP socket under a page's WebSocket, with a teardown of its own.
//
// When the WebSocket fails a connection (a message past the size limit, a protocol error) or ends
// its closing handshake, it sends its close frame and tears the connection down. Boost's teardown
// of a plain TCP socket stops draining after its first successful read, so the socket is closed
// with the rest of the page's message unread and the kernel answers with a reset, which discards
// the close frame at the page: a browser then sees 1006 instead of the close code. This one
// shuts down the sending side and reads until the page closes its side (the WebSocket's closing
// timeout bounds the wait), then closes.
#pragma once

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <memory>
#include <utility>

namespace vesk::desktop::shell {

class PageTcp : public boost::asio::ip::tcp::socket {
 public:
  explicit PageTcp(boost::asio::ip::tcp::socket&& socket)
      : boost::asio::ip::tcp::socket(std::move(socket)) {}
};

namespace page_socket_detail {

struct Drain {
  PageTcp& socket;
  std::unique_ptr<std::array<char, 16384>> discard = std::make_unique<std::array<char, 16384>>();

  template <class Self>
  void operator()(Self& self, boost::beast::error_code ec = {}, size_t = 0) {
    if (!ec) return socket.async_read_some(boost::asio::buffer(*discard), std::move(self));
    boost::beast::error_code ignored;
    socket.close(ignored);
    self.complete(ec == boost::asio::error::eof ? boost::beast::error_code() : ec);
  }
};

}  // namespace page_socket_detail

// Found by argument-dependent lookup from the WebSocket's close, in place of Boost's own.
template <class Handler>
void async_teardown(boost::beast::role_type, PageTcp& socket, Handler&& handler) {
  boost::beast::error_code ignored;
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  boost::asio::async_compose<Handler, void(boost::beast::error_code)>(
      page_socket_detail::Drain{socket}, handler, socket);
}

}  // namespace vesk::desktop::shell
