// The loopback server of the front end: the embedded assets over HTTP and one WebSocket per page
// at `/ipc?window=<label>`, on 127.0.0.1 at an ephemeral port, behind the access checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "desktop/shell/assets.hpp"
#include "desktop/shell/bridge.hpp"
#include "desktop/shell/server_limits.hpp"

namespace vesk::desktop::shell {

// The policy sent with every answer.
std::string content_security_policy(uint16_t port);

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
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk::desktop::shell
