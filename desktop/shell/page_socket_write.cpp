// Writing frames to a page: the one unit that compiles the WebSocket's write.
#include <boost/asio/buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "desktop/shell/page_socket_session.hpp"

namespace vesk::desktop::shell {
namespace asio = boost::asio;
namespace beast = boost::beast;

void PageSocket::write() {
  const Outgoing& front = outbox_.front();
  if (front.kind != Kind::Stream) {
    // An answer or event being written no longer counts as behind, however large it is.
    std::lock_guard lock(mutex_);
    unsent_messages_ -= front.bytes.size();
  }
  ws_.binary(front.binary);
  ws_.async_write(asio::buffer(front.bytes), [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) return self->end();
    self->wrote(std::move(self->outbox_.front()));
    self->outbox_.pop_front();
    if (!self->outbox_.empty()) self->write();
  });
}

void PageSocket::wrote(Outgoing frame) {
  if (frame.kind == Kind::Stream) {
    std::lock_guard lock(mutex_);
    unsent_stream_ -= frame.bytes.size();
    room_.notify_all();
  } else if (frame.kind == Kind::Answer && in_flight_ > 0) {
    --in_flight_;
    if (paused_ && in_flight_ < limits_.calls_in_flight) {
      auto self = std::move(paused_);
      read();
    }
  }
}

}  // namespace vesk::desktop::shell
