// CodexSocket's state, shared by its two source files (connecting in codex_socket.cpp, sending and
// reading in codex_socket_io.cpp): each instantiates only its own WebSocket operations.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>

#include "desktop/agents/codex_socket.hpp"

namespace vesk::desktop::agents {

struct CodexSocket::Link {
  using Clock = std::chrono::steady_clock;
  static constexpr auto kIoLimit = std::chrono::seconds(1);

  Link() : ws(io) {}

  // Runs the loop until `done` or `limit` passed; whether it is done.
  bool run_until(const bool& done, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    io.restart();
    while (!done && Clock::now() < deadline) {
      if (io.run_one_until(deadline) == 0 && io.stopped()) io.restart();
    }
    return done;
  }

  boost::asio::io_context io;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws;
  boost::beast::flat_buffer buffer;
  bool reading = false;
  bool read_done = false;
  boost::beast::error_code read_error;
};

}  // namespace vesk::desktop::agents
