// The webhook receiver's listener: on the receiver's own thread it accepts TCP connections on
// 127.0.0.1 and holds at most 16 of them open for peers of this user (the kernel's owner of the
// peer's socket), and 4 apart for other local users, so that a neighbour's idle connections
// never take this user's slots. It reads one HTTP/1 request head on each under fixed limits (32
// header fields, counted while parsing, and 16 KiB: beyond either the answer is 431; 3 seconds
// for the head; 12 seconds for the whole connection) and hands the request to the handler,
// which reads the body when it chooses and answers once. A connection carries one request and
// is closed after its answer.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/connection_slots.hpp"

namespace vesk::desktop::bots {

struct WebhookLimits {
  uint32_t connections = 16;
  uint32_t other_user_connections = 4;
  uint32_t head_bytes = 16384;
  uint32_t header_fields = 32;
  std::chrono::milliseconds head_time{3000};
  std::chrono::milliseconds connection_life{12000};
};

// One header field as it arrived, its name in ASCII lower case.
struct WebhookField {
  std::string name;
  std::string value;
};

struct WebhookHead {
  std::string method;
  std::string target;
  std::vector<WebhookField> fields;
  std::optional<uint64_t> content_length;  // none for a chunked body

  // The values of the fields called `name` (lower case), in order.
  std::vector<std::string_view> values(std::string_view name) const;
};

enum class WebhookBodyRead { Complete, TooLarge, Failed };

using WebhookHeaders = std::vector<std::pair<std::string, std::string>>;

// One request on one connection. Its calls are made on the listener's thread; `post` brings
// work back to it from elsewhere.
class WebhookExchange {
 public:
  virtual ~WebhookExchange() = default;
  virtual const WebhookHead& head() const = 0;
  // Reads the whole body, at most `limit` bytes, then calls `done` on the listener's thread.
  virtual void read_body(size_t limit,
                         std::function<void(WebhookBodyRead, std::string body)> done) = 0;
  // Writes the answer, with an empty body, and closes the connection.
  virtual void answer(unsigned status, WebhookHeaders headers = {}) = 0;
  // Runs `work` on the listener's thread; dropped when the listener has stopped.
  virtual void post(std::function<void()> work) = 0;
};

using WebhookRequestHandler = std::function<void(std::shared_ptr<WebhookExchange>)>;

// The accept loop. Created, started and stopped from any thread; runs on `io`.
class WebhookListener : public std::enable_shared_from_this<WebhookListener> {
 public:
  // Binds 127.0.0.1 at `port` (0: any free port); throws boost::system::system_error.
  WebhookListener(boost::asio::io_context& io, uint16_t port, WebhookLimits limits,
                  WebhookRequestHandler handler);

  uint16_t port() const { return port_; }
  // Begins accepting on the io thread.
  void start();
  // Ends the loop: no further accept; connections still open end with the run time.
  void stop();
  // False once the loop has ended, for any reason (stop or an accept error).
  bool running() const { return running_.load(); }

 private:
  void accept_next();

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  WebhookLimits limits_;
  WebhookRequestHandler handler_;
  std::shared_ptr<core::net::ConnectionSlots> slots_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{true};
};

}  // namespace vesk::desktop::bots
