// A page's socket to the program's bridge, for tests and benchmarks: one WebSocket to
// `/ipc?window=<label>` on 127.0.0.1, authenticated with `Authorization: Bearer <token>`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace vesk::testing {

class BridgeClient {
 public:
  using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  // Connects and opens the socket; throws boost::system::system_error when refused.
  BridgeClient(uint16_t port, const std::string& token, const std::string& window = "main");

  // Sends the calls frame(1) ... frame(total) while reading as many frames, keeping at most
  // `in_flight` calls unanswered (0: as many as the socket takes). Each frame read is handed to
  // `on_frame`. Throws boost::system::system_error when the socket fails.
  void pipeline(uint64_t total, uint64_t in_flight, const std::function<std::string(uint64_t id)>& frame,
                const std::function<void(std::string_view)>& on_frame = {});

  // The socket itself, for single frames and close codes.
  Stream& stream() { return ws_; }

 private:
  boost::asio::io_context io_;
  Stream ws_;
};

}  // namespace vesk::testing
