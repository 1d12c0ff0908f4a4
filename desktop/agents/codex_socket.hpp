// The WebSocket to a Codex session's app server on 127.0.0.1: connected and handshaken with the
// endpoint's bearer token, text messages sent and read, every step bounded by one second. Boost's
// WebSocket stays behind this class, so only its two source files instantiate it.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "desktop/agents/codex_endpoint.hpp"

namespace vesk::desktop::agents {

class CodexSocket {
 public:
  // A failed step; its text is never shown.
  struct Failed : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Connects and handshakes. Throws Failed.
  explicit CodexSocket(const Endpoint& endpoint);
  ~CodexSocket();
  CodexSocket(const CodexSocket&) = delete;
  CodexSocket& operator=(const CodexSocket&) = delete;

  // Throws Failed.
  void send(const std::string& text);
  // The next text message, or none when a second passed without one. A pending read carries on
  // into the next call, so no frame is ever cut. Throws Failed.
  std::optional<std::string> read();

 private:
  struct Link;
  std::unique_ptr<Link> link_;
};

}  // namespace vesk::desktop::agents
