// The page socket's class, shared by the units that compile its parts: page_socket.cpp (opening,
// queueing, closing), page_socket_read.cpp (reading calls) and page_socket_write.cpp (writing
// frames). Each compiles only the WebSocket operations it starts.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "desktop/shell/bridge.hpp"
#include "desktop/shell/page_socket_teardown.hpp"
#include "desktop/shell/server_limits.hpp"

namespace vesk::desktop::shell {

class PageSocket : public Socket, public std::enable_shared_from_this<PageSocket> {
 public:
  // `server` owns the I/O context that the socket belongs to.
  PageSocket(std::shared_ptr<const void> server, boost::asio::ip::tcp::socket socket, std::string window,
             Bridge& bridge, const ServerLimits& limits);

  const std::string& window() const override { return window_; }
  void send_text(std::string frame) override;
  void send_answer(std::string frame) override;
  bool send_stream(std::string frame, bool binary) override;

  // Answers the upgrade request, then attaches to the bridge and starts reading.
  void accept(boost::beast::http::request<boost::beast::http::string_body> request,
              std::optional<std::string_view> protocol);
  // Drops the connection; senders waiting for room return at once.
  void close();
  // close(), on the I/O thread.
  void close_now();

 private:
  enum class Kind { Event, Answer, Stream };
  struct Outgoing {
    std::string bytes;
    bool binary;
    Kind kind;
  };

  // Reads the next call, unless the socket has its limit of calls in flight.
  void read();
  void queue_message(std::string frame, Kind kind);
  void push(Outgoing frame);
  // Writes the front of the outbox, then the rest.
  void write();
  // A frame went out: its bytes no longer count, and an answer may resume reading.
  void wrote(Outgoing frame);
  void mark_closed();
  // The socket failed or closed: nothing more goes out, and the page no longer receives events.
  void end();

  // Other threads may hold the socket (a reply or a channel sending) and release it last, after
  // the server stopped: the stream must then still find its I/O context, so the socket keeps the
  // server alive, and goes before it.
  std::shared_ptr<const void> server_;
  boost::beast::websocket::stream<PageTcp> ws_;
  boost::beast::flat_buffer buffer_;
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

}  // namespace vesk::desktop::shell
