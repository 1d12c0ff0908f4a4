#include "desktop/shell/page_socket.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace vesk::desktop::shell {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

class PageSocket : public Socket, public std::enable_shared_from_this<PageSocket> {
 public:
  PageSocket(tcp::socket socket, std::string window, Bridge& bridge, const ServerLimits& limits)
      : ws_(std::move(socket)), window_(std::move(window)), bridge_(bridge), limits_(limits) {}

  const std::string& window() const override { return window_; }

  void send_text(std::string frame) override { queue_message(std::move(frame), Kind::Event); }
  void send_answer(std::string frame) override { queue_message(std::move(frame), Kind::Answer); }

  bool send_stream(std::string frame, bool binary) override {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return closed_ || unsent_stream_ <= limits_.unsent_bytes; });
      if (closed_) return false;
      unsent_stream_ += frame.size();
    }
    push({std::move(frame), binary, Kind::Stream});
    return true;
  }

  void accept(http::request<http::string_body> request, std::optional<std::string_view> protocol) {
    ws_.read_message_max(limits_.message_bytes);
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

  // Drops the connection; senders waiting for room return at once.
  void close() {
    mark_closed();
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->close_now(); });
  }

  // close(), on the I/O thread.
  void close_now() {
    mark_closed();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    paused_.reset();
  }

 private:
  enum class Kind { Event, Answer, Stream };
  struct Outgoing {
    std::string bytes;
    bool binary;
    Kind kind;
  };

  void read() {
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

  void queue_message(std::string frame, Kind kind) {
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

  void push(Outgoing frame) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
      self->outbox_.push_back(std::move(frame));
      if (self->outbox_.size() == 1) self->write();
    });
  }

  void write() {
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

  void wrote(Outgoing frame) {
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

  void mark_closed() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    room_.notify_all();
  }

  // The socket failed or closed: nothing more goes out, and the page no longer receives events.
  void end() {
    mark_closed();
    outbox_.clear();
    paused_.reset();
    bridge_.detach(this);
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::string window_;
  Bridge& bridge_;
  const ServerLimits limits_;

  // Guarded by mutex_: what is queued and not yet written, and whether the socket is closed.
  std::mutex mutex_;
  std::condition_variable room_;
  size_t unsent_messages_ = 0;
  size_t unsent_stream_ = 0;
  bool closed_ = false;

  // The I/O thread's own.
  std::deque<Outgoing> outbox_;
  size_t in_flight_ = 0;
  std::shared_ptr<PageSocket> paused_;  // set while reading waits for answers
};

std::shared_ptr<PageSocket> open_page_socket(tcp::socket socket, std::string window, Bridge& bridge,
                                             const ServerLimits& limits, http::request<http::string_body> request,
                                             std::optional<std::string_view> protocol) {
  auto page = std::make_shared<PageSocket>(std::move(socket), std::move(window), bridge, limits);
  page->accept(std::move(request), protocol);
  return page;
}

void close_page_socket(PageSocket& page) { page.close_now(); }

}  // namespace vesk::desktop::shell
