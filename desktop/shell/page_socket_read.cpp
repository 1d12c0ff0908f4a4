// Reading a page's calls: the one unit that compiles the WebSocket's read and close.
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "desktop/shell/page_socket_session.hpp"

namespace vesk::desktop::shell {
namespace beast = boost::beast;
namespace websocket = beast::websocket;

void PageSocket::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) return self->end();
    if (!self->ws_.got_text()) {
      // Pages send text only.
      self->mark_closed();
      return self->ws_.async_close(websocket::close_code::unknown_data, [self](beast::error_code) { self->end(); });
    }
    const bool call = self->bridge_.receive(self, beast::buffers_to_string(self->buffer_.data()));
    self->buffer_.consume(self->buffer_.size());
    if (call) ++self->in_flight_;
    if (self->in_flight_ >= self->limits_.calls_in_flight) {
      // No read is pending now: the socket keeps itself until its answers resume reading.
      self->paused_ = self;
      return;
    }
    self->read();
  });
}

}  // namespace vesk::desktop::shell
