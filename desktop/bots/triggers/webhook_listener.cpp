#include "desktop/bots/triggers/webhook_listener.hpp"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "core/files/text.hpp"
#include "core/net/tcp_socket_table.hpp"

namespace vesk::desktop::bots {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using beast::error_code;

// A request parser that keeps the head apart and counts the header fields as they arrive, so a
// head with one field too many is refused before it is read whole. The body is gathered only
// up to the limit the handler sets.
class CountingParser : public http::basic_parser<true> {
 public:
  explicit CountingParser(uint32_t max_fields) : max_fields_(max_fields) {}

  WebhookHead head;
  std::string body;
  size_t max_body = 0;
  bool body_too_large = false;
  int version = 11;

 private:
  void on_request_impl(http::verb, beast::string_view method, beast::string_view target,
                       int http_version, error_code&) override {
    version = http_version;
    head.method = std::string(method);
    head.target = std::string(target);
  }
  void on_response_impl(int, beast::string_view, int, error_code&) override {}
  void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                     error_code& ec) override {
    if (head.fields.size() >= max_fields_) {
      ec = http::error::header_limit;
      return;
    }
    head.fields.push_back(
        {core::files::ascii_lower(std::string_view(name.data(), name.size())), std::string(value)});
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<uint64_t>&, error_code&) override {}
  size_t on_body_impl(beast::string_view piece, error_code& ec) override { return take(piece, ec); }
  void on_chunk_header_impl(uint64_t, beast::string_view, error_code&) override {}
  size_t on_chunk_body_impl(uint64_t, beast::string_view piece, error_code& ec) override {
    return take(piece, ec);
  }
  void on_finish_impl(error_code&) override {}

  size_t take(beast::string_view piece, error_code& ec) {
    if (body.size() + piece.size() > max_body) {
      body_too_large = true;
      ec = http::error::body_limit;
      return 0;
    }
    body.append(piece.data(), piece.size());
    return piece.size();
  }

  uint32_t max_fields_;
};

// One accepted connection: one request, one answer, then closed. It gives back its connection
// slot when it closes, also when the handler still holds it (a delivery outliving its 12 s).
class WebhookConnection : public WebhookExchange,
                          public std::enable_shared_from_this<WebhookConnection> {
 public:
  WebhookConnection(tcp::socket socket, core::net::ConnectionSlots::Slot slot,
                    const WebhookLimits& limits)
      : socket_(std::move(socket)),
        slot_(std::move(slot)),
        head_timer_(socket_.get_executor()),
        life_timer_(socket_.get_executor()),
        buffer_(limits.head_bytes),
        parser_(limits.header_fields) {
    parser_.header_limit(limits.head_bytes);
    parser_.body_limit(boost::none);  // the handler's limit applies, in `take`
    limits_ = limits;
  }

  void serve(WebhookRequestHandler handler) {
    auto self = shared_from_this();
    life_timer_.expires_after(limits_.connection_life);
    life_timer_.async_wait([self](error_code ec) {
      if (!ec) self->close();
    });
    head_timer_.expires_after(limits_.head_time);
    head_timer_.async_wait([self](error_code ec) {
      if (!ec) self->close();
    });
    http::async_read_header(
        socket_, buffer_, parser_, [self, handler = std::move(handler)](error_code ec, size_t) {
          self->head_timer_.cancel();
          if (self->closed_) return;
          if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            self->answer(431, {});
          } else if (ec == http::error::end_of_stream || ec == asio::error::eof ||
                     ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
            self->close();
          } else if (ec) {
            self->answer(400, {});
          } else {
            if (const auto length = self->parser_.content_length()) {
              self->parser_.head.content_length = *length;
            }
            handler(self);
          }
        });
  }

  const WebhookHead& head() const override { return parser_.head; }

  void read_body(size_t limit, std::function<void(WebhookBodyRead, std::string)> done) override {
    parser_.max_body = limit;
    if (parser_.is_done()) {
      done(WebhookBodyRead::Complete, std::move(parser_.body));
      return;
    }
    auto self = shared_from_this();
    http::async_read(socket_, buffer_, parser_,
                     [self, done = std::move(done)](error_code ec, size_t) {
                       if (self->closed_) return;
                       if (self->parser_.body_too_large) {
                         done(WebhookBodyRead::TooLarge, {});
                       } else if (ec) {
                         done(WebhookBodyRead::Failed, {});
                       } else {
                         done(WebhookBodyRead::Complete, std::move(self->parser_.body));
                       }
                     });
  }

  void answer(unsigned status, WebhookHeaders headers) override {
    if (closed_ || answered_) return;
    answered_ = true;
    auto response = std::make_shared<http::response<http::empty_body>>(
        static_cast<http::status>(status), parser_.version == 10 ? 10 : 11);
    for (auto& [name, value] : headers) response->set(name, value);
    response->keep_alive(false);
    response->content_length(0);
    auto self = shared_from_this();
    http::async_write(socket_, *response, [self, response](error_code ec, size_t) {
      if (ec) return self->close();
      error_code ignored;
      self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
      if (self->parser_.is_done() && self->buffer_.size() == 0) return self->close();
      self->drain(0);
    });
  }

  void post(std::function<void()> work) override {
    asio::post(socket_.get_executor(), std::move(work));
  }

 private:
  // Closing with unread bytes pending would reset the connection and could wipe the answer
  // before the peer reads it (a 413 sent before the body arrived): after an answer to a request
  // not read whole, discard what still comes, a bounded amount, until the peer closes.
  void drain(size_t discarded) {
    if (closed_ || discarded > kDrainLimit) return close();
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(scratch_), [self, discarded](error_code ec, size_t read) {
      if (ec) return self->close();
      self->drain(discarded + read);
    });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    error_code ignored;
    head_timer_.cancel();
    life_timer_.cancel();
    socket_.close(ignored);
    slot_ = {};
  }

  tcp::socket socket_;
  core::net::ConnectionSlots::Slot slot_;
  asio::steady_timer head_timer_;
  asio::steady_timer life_timer_;
  beast::flat_buffer buffer_;
  CountingParser parser_;
  WebhookLimits limits_;
  bool answered_ = false;
  bool closed_ = false;
  static constexpr size_t kDrainLimit = 1 << 20;
  std::array<char, 4096> scratch_{};
};

}  // namespace

std::vector<std::string_view> WebhookHead::values(std::string_view name) const {
  std::vector<std::string_view> found;
  for (const auto& field : fields) {
    if (field.name == name) found.push_back(field.value);
  }
  return found;
}

WebhookListener::WebhookListener(asio::io_context& io, uint16_t port, WebhookLimits limits,
                                 WebhookRequestHandler handler)
    : io_(io),
      acceptor_(io),
      limits_(limits),
      handler_(std::move(handler)),
      slots_(std::make_shared<core::net::ConnectionSlots>(limits.connections,
                                                          limits.other_user_connections)) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  acceptor_.non_blocking(true);
  port_ = acceptor_.local_endpoint().port();
}

void WebhookListener::start() {
  asio::post(io_, [self = shared_from_this()] { self->accept_next(); });
}

void WebhookListener::stop() {
  stopping_ = true;
  asio::post(io_, [self = shared_from_this()] {
    error_code ignored;
    self->acceptor_.close(ignored);
  });
}

void WebhookListener::accept_next() {
  if (stopping_ || !acceptor_.is_open()) {
    running_ = false;
    return;
  }
  acceptor_.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
    if (ec || self->stopping_) {
      error_code ignored;
      self->acceptor_.close(ignored);
      self->running_ = false;
      return;
    }
    // Who holds the other end is asked of the kernel before anything is read.
    auto slot = self->slots_->take(core::net::peer_is_this_user(socket.native_handle()));
    if (!slot) {
      error_code ignored;
      socket.close(ignored);
    } else {
      std::make_shared<WebhookConnection>(std::move(socket), std::move(slot), self->limits_)
          ->serve(self->handler_);
    }
    self->accept_next();
  });
}

}  // namespace vesk::desktop::bots
