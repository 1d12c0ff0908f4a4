#include "desktop/shell/http_server.hpp"

#include <pthread.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/shell/access.hpp"
#include "desktop/shell/error.hpp"

namespace vesk::desktop::shell {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kRequestBodyLimit = 64 * 1024;

std::optional<std::string_view> header(const http::request<http::string_body>& request, http::field field) {
  auto it = request.find(field);
  if (it == request.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

// Every value of a header that may repeat, as one comma-separated list.
std::string header_list(const http::request<http::string_body>& request, http::field field) {
  std::string list;
  for (auto [it, end] = request.equal_range(field); it != end; ++it) {
    if (!list.empty()) list += ", ";
    list.append(it->value().data(), it->value().size());
  }
  return list;
}

// The value of one query parameter, percent-decoded; none when absent.
std::optional<std::string> query_parameter(std::string_view target, std::string_view name) {
  size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    size_t eq = part.find('=');
    if (part.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string() : percent_decode(part.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string_view path_of(std::string_view target) {
  return target.substr(0, std::min(target.find('?'), target.find('#')));
}

}  // namespace

std::string content_security_policy(uint16_t port) {
  const std::string p = std::to_string(port);
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
         "font-src 'self'; connect-src 'self' ws://127.0.0.1:" + p + " ws://localhost:" + p +
         "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

ServerLimits ServerLimits::unbounded() {
  ServerLimits limits;
  limits.calls_in_flight = SIZE_MAX;
  limits.unsent_bytes = SIZE_MAX;
  return limits;
}

// One page's WebSocket. Frames written from any thread go out through the server's one I/O thread.
// Reading pauses while the socket has its limit of calls in flight, answers and events that pile
// up past their bound close it, and channel output waits for room instead.
class PageSocket : public Socket, public std::enable_shared_from_this<PageSocket> {
 public:
  // `server` owns the I/O context that the socket belongs to.
  PageSocket(std::shared_ptr<const void> server, tcp::socket socket, std::string window, Bridge& bridge,
             const ServerLimits& limits)
      : server_(std::move(server)), ws_(std::move(socket)), window_(std::move(window)), bridge_(bridge), limits_(limits) {}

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

  // Other threads may hold the socket (a reply or a channel sending) and release it last, after
  // the server stopped: the stream must then still find its I/O context, so the socket keeps the
  // server alive, and goes before it.
  std::shared_ptr<const void> server_;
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

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(const AssetTable& assets_, Bridge& bridge_, std::string token, ServerLimits limits_)
      : assets(assets_), bridge(bridge_), limits(limits_), acceptor(io), accept_retry(io), policy(0, "") {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    policy = AccessPolicy(port, std::move(token));
    csp = content_security_policy(port);
  }

  // One HTTP connection, counted while it is open and not yet a page's socket.
  struct HttpConnection {
    HttpConnection(Impl& server, tcp::socket socket) : impl(server), stream(std::move(socket)) { ++impl.http_connections; }
    ~HttpConnection() { --impl.http_connections; }
    Impl& impl;
    beast::tcp_stream stream;
  };

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors or buffers: try again once connections have had time to end.
        if (!accept_failing) std::fprintf(stderr, "vesk: accepting a connection failed: %s\n", ec.message().c_str());
        accept_failing = true;
        accept_retry.expires_after(limits.accept_retry);
        accept_retry.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec) accept();
        });
        return;
      }
      accept_failing = false;
      {
        // Small frames (a key's echo, an answer) go out at once, not after the peer acknowledged
        // the previous ones.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
      }
      if (http_connections >= limits.http_connections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        auto connection = std::make_shared<HttpConnection>(*this, std::move(socket));
        read_request(std::shared_ptr<beast::tcp_stream>(connection, &connection->stream), std::make_shared<beast::flat_buffer>());
      }
      accept();
    });
  }

  // Reads the next request within the request timeout, however slowly its bytes arrive.
  void read_request(std::shared_ptr<beast::tcp_stream> stream, std::shared_ptr<beast::flat_buffer> buffer) {
    auto parser = std::make_shared<http::request_parser<http::string_body>>();
    parser->body_limit(kRequestBodyLimit);
    stream->expires_after(limits.request_timeout);
    http::async_read(*stream, *buffer, *parser, [this, stream, buffer, parser](beast::error_code ec, size_t) {
      if (ec) return;
      handle(stream, buffer, parser->release());
    });
  }

  void handle(std::shared_ptr<beast::tcp_stream> stream, std::shared_ptr<beast::flat_buffer> buffer,
              http::request<http::string_body> request) {
    const std::string target(request.target());
    const bool upgrade = websocket::is_upgrade(request);
    const std::string protocols = upgrade ? header_list(request, http::field::sec_websocket_protocol) : std::string();
    RequestHeaders headers{header(request, http::field::host).value_or(""), header(request, http::field::origin),
                           header(request, http::field::authorization),
                           protocols.empty() ? std::nullopt : std::optional<std::string_view>(protocols)};
    const bool read = request.method() == http::verb::get || request.method() == http::verb::head;
    Verdict verdict = policy.check(headers, upgrade ? Resource::Socket : read ? Resource::PageAsset : Resource::Other);
    if (verdict != Verdict::Allow) {
      auto response = base_response(static_cast<http::status>(status_of(verdict)), request);
      response.set(http::field::content_type, "text/plain; charset=utf-8");
      response.body() = verdict == Verdict::MissingToken ? "This address needs the token of the running Vesk.\n"
                        : verdict == Verdict::ForeignHost ? "Misdirected request.\n"
                                                          : "Forbidden origin.\n";
      response.prepare_payload();
      return send(stream, buffer, std::move(response));
    }
    if (upgrade) {
      if (path_of(target) != "/ipc") {
        return send(stream, buffer, plain(http::status::not_found, request, "Not found.\n"));
      }
      std::string window = query_parameter(target, "window").value_or("main");
      if (window.empty()) window = "main";
      stream->expires_never();
      auto page = std::make_shared<PageSocket>(shared_from_this(), stream->release_socket(), std::move(window), bridge, limits);
      remember(page);
      const std::optional<std::string_view> protocol = answered_protocol(headers);
      page->accept(std::move(request), protocol);
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return send(stream, buffer, plain(http::status::method_not_allowed, request, "Method not allowed.\n"));
    }
    try {
      ServedAsset asset = assets.serve(path_of(target));
      auto response = base_response(http::status::ok, request);
      response.set(http::field::content_type, asset.content_type);
      response.set(http::field::cache_control, asset.key == "/index.html" ? "no-store" : "max-age=31536000, immutable");
      response.body() = std::move(asset.bytes);
      response.prepare_payload();
      return send(stream, buffer, std::move(response));
    } catch (const ShellError& error) {
      std::fprintf(stderr, "vesk: %s\n", error.what());
      return send(stream, buffer, plain(http::status::not_found, request, "Not found.\n"));
    }
  }

  http::response<http::string_body> base_response(http::status status, const http::request<http::string_body>& request) {
    http::response<http::string_body> response(status, request.version());
    response.set(http::field::server, "vesk");
    response.set("Content-Security-Policy", csp);
    response.keep_alive(request.keep_alive());
    return response;
  }

  http::response<http::string_body> plain(http::status status, const http::request<http::string_body>& request, std::string body) {
    auto response = base_response(status, request);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
  }

  void send(std::shared_ptr<beast::tcp_stream> stream, std::shared_ptr<beast::flat_buffer> buffer,
            http::response<http::string_body> response) {
    auto message = std::make_shared<http::response<http::string_body>>(std::move(response));
    http::async_write(*stream, *message, [this, stream, buffer, message](beast::error_code ec, size_t) {
      if (ec || !message->keep_alive()) {
        beast::error_code ignored;
        stream->socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      read_request(stream, buffer);
    });
  }

  void remember(const std::shared_ptr<PageSocket>& page) {
    std::lock_guard lock(pages_mutex);
    std::erase_if(pages, [](const std::weak_ptr<PageSocket>& weak) { return weak.expired(); });
    pages.push_back(page);
  }

  const AssetTable& assets;
  Bridge& bridge;
  const ServerLimits limits;
  size_t http_connections = 0;  // the I/O thread's own
  bool accept_failing = false;
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::steady_timer accept_retry;
  AccessPolicy policy;
  std::string csp;
  uint16_t port = 0;
  std::thread thread;
  std::mutex pages_mutex;
  std::vector<std::weak_ptr<PageSocket>> pages;
};

HttpServer::HttpServer(const AssetTable& assets, Bridge& bridge, std::string token, ServerLimits limits)
    : impl_(std::make_shared<Impl>(assets, bridge, std::move(token), limits)) {}

HttpServer::~HttpServer() { stop(); }

uint16_t HttpServer::port() const { return impl_->port; }
std::string HttpServer::address() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
const std::string& HttpServer::token() const { return impl_->policy.token(); }

void HttpServer::start() {
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] {
    pthread_setname_np(pthread_self(), "vesk-http");
    impl->io.run();
  });
}

void HttpServer::stop() {
  if (!impl_->thread.joinable()) return;
  // Closing on the I/O thread itself lets every socket drop what it holds before the loop ends.
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->accept_retry.cancel();
    std::lock_guard lock(impl->pages_mutex);
    for (auto& weak : impl->pages) {
      if (auto page = weak.lock()) page->close_now();
    }
    impl->io.stop();
  });
  impl_->thread.join();
  // Runs what the closing made ready (each socket's aborted reads and writes), so that no handler
  // keeps a socket, and through it the server, alive.
  impl_->io.restart();
  impl_->io.poll();
}

}  // namespace vesk::desktop::shell
