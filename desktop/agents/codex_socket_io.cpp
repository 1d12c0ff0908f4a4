// CodexSocket's messages: writing one and reading the next.
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "desktop/agents/codex_socket.hpp"
#include "desktop/agents/codex_socket_link.hpp"

namespace vesk::desktop::agents {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

void CodexSocket::send(const std::string& text) {
  bool done = false;
  beast::error_code ec;
  link_->ws.async_write(asio::buffer(text),
                        [&](beast::error_code e, size_t) { ec = e, done = true; });
  if (!link_->run_until(done, Link::kIoLimit) || ec) throw Failed("send");
}

std::optional<std::string> CodexSocket::read() {
  Link& link = *link_;
  if (!link.reading) {
    link.reading = true;
    link.read_done = false;
    link.buffer.clear();
    link.ws.async_read(link.buffer, [&link](beast::error_code e, size_t) {
      link.read_error = e;
      link.read_done = true;
    });
  }
  if (!link.run_until(link.read_done, Link::kIoLimit)) return std::nullopt;
  link.reading = false;
  if (link.read_error == websocket::error::closed) throw Failed("Codex closed the title stream");
  if (link.read_error) throw Failed("read");
  if (!link.ws.got_text()) return std::nullopt;  // binary frames are not ours
  return beast::buffers_to_string(link.buffer.data());
}

}  // namespace vesk::desktop::agents
