#include "desktop/shell/page_socket.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdio>

#include "desktop/shell/page_socket_session.hpp"

namespace vesk::desktop::shell {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

PageSocket::PageSocket(std::shared_ptr<const void> server, tcp::socket socket, std::string window, Bridge& bridge,
                       const ServerLimits& limits)
    : server_(std::move(server)),
      ws_(std::move(socket)), window_(std::move(window)), bridge_(bridge), limits_(limits) {}

void PageSocket::send_text(std::string frame) { queue_message(std::move(frame), Kind::Event); }
void PageSocket::send_answer(std::string frame) { queue_message(std::move(frame), Kind::Answer); }

bool PageSocket::send_stream(std::string frame, bool binary) {
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return closed_ || unsent_stream_ <= limits_.unsent_bytes; });
    if (closed_) return false;
    unsent_stream_ += frame.size();
  }
  push({std::move(frame), binary, Kind::Stream});
  return true;
}

void PageSocket::close() {
  mark_closed();
  asio::post(ws_.get_executor(), [self = shared_from_this()] { self->close_now(); });
}

void PageSocket::close_now() {
  mark_closed();
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).close(ignored);
  paused_.reset();
}

void PageSocket::queue_message(std::string frame, Kind kind) {
  bool behind = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    behind = unsent_messages_ > limits_.unsent_bytes;
    if (!behind) unsent_messages_ += frame.size();
  }
  if (behind) {
    std::fprintf(stderr, "vesk: closing a socket of the window %s: it stopped reading its answers and events\n",
                 window_.c_str());
    return close();
  }
  push({std::move(frame), false, kind});
}

void PageSocket::push(Outgoing frame) {
  asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
    self->outbox_.push_back(std::move(frame));
    if (self->outbox_.size() == 1) self->write();
  });
}

void PageSocket::mark_closed() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  room_.notify_all();
}

void PageSocket::end() {
  mark_closed();
  outbox_.clear();
  paused_.reset();
  bridge_.detach(this);
}

std::shared_ptr<PageSocket> open_page_socket(std::shared_ptr<const void> server, tcp::socket socket,
                                             std::string window, Bridge& bridge,
                                             const ServerLimits& limits, http::request<http::string_body> request,
                                             std::optional<std::string_view> protocol) {
  auto page = std::make_shared<PageSocket>(std::move(server), std::move(socket), std::move(window), bridge, limits);
  page->accept(std::move(request), protocol);
  return page;
}

void close_page_socket(PageSocket& page) { page.close_now(); }

}  // namespace vesk::desktop::shell
