// Sending calls and reading frames over an open socket.
#include "testing/bridge_client.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace vesk::testing {
namespace asio = boost::asio;
namespace beast = boost::beast;

void BridgeClient::pipeline(uint64_t total, uint64_t in_flight, const std::function<std::string(uint64_t)>& frame,
                            const std::function<void(std::string_view)>& on_frame) {
  uint64_t sent = 0;
  uint64_t read = 0;
  bool writing = false;
  std::string outgoing;
  beast::flat_buffer incoming;
  std::function<void()> write_next = [&] {
    if (writing || sent == total || (in_flight != 0 && sent - read >= in_flight)) return;
    writing = true;
    outgoing = frame(++sent);
    ws_.async_write(asio::buffer(outgoing), [&](beast::error_code ec, size_t) {
      if (ec) throw beast::system_error(ec);
      writing = false;
      write_next();
    });
  };
  std::function<void()> read_next = [&] {
    ws_.async_read(incoming, [&](beast::error_code ec, size_t) {
      if (ec) throw beast::system_error(ec);
      ++read;
      if (on_frame) on_frame(beast::buffers_to_string(incoming.data()));
      incoming.consume(incoming.size());
      if (read < total) read_next();
      write_next();
    });
  };
  ws_.text(true);
  write_next();
  if (total > 0) read_next();
  io_.restart();
  io_.run();
}

}  // namespace vesk::testing
