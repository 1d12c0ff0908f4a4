// The loopback server of the front end: the embedded assets over HTTP and one WebSocket per page
// at `/ipc?window=<label>`, on 127.0.0.1 at an ephemeral port, behind the access checks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "desktop/shell/assets.hpp"
#include "desktop/shell/bridge.hpp"

namespace vesk::desktop::shell {

// The policy sent with every answer.
std::string content_security_policy(uint16_t port);

// What one server holds for its connections, so that neither a burst of calls, a page that stops
// reading nor a crowd of idle connections can take its memory or its descriptors.
struct ServerLimits {
  // Open HTTP connections that have not become a page's socket; more are closed when accepted.
  size_t http_connections = 64;
  // Time to read one request, headers included; a kept-alive connection waits as long for the next.
  std::chrono::milliseconds request_timeout{10'000};
  // Pause before accepting again after accept failed (descriptors or kernel buffers ran out).
  std::chrono::milliseconds accept_retry{100};
  // Calls of one socket read but not yet answered on the wire; while that many are, the socket is
  // not read.
  size_t calls_in_flight = 128;
  // Unsent answers and events of one socket past which it is closed; unsent channel output past
  // which the channel's sender waits.
  size_t unsent_bytes = 16u << 20;
  // Largest message a page may send; a larger one closes its socket with 1009.
  size_t message_bytes = 64u << 20;

  // No bound on calls in flight and unsent bytes (the benchmark's reference).
  static ServerLimits unbounded();
};

class HttpServer {
 public:
  // Binds 127.0.0.1 at an ephemeral port; serving starts with start().
  HttpServer(const AssetTable& assets, Bridge& bridge, std::string token, ServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:PORT"
  std::string address() const;
  const std::string& token() const;

  // Serves on the thread "vesk-http".
  void start();
  // Closes every connection and ends the thread.
  void stop();

 private:
  struct Impl;
  // Shared with the page sockets, which may outlive this object (see PageSocket).
  std::shared_ptr<Impl> impl_;
};

}  // namespace vesk::desktop::shell
