// Test helpers: a listener on 127.0.0.1 that hands each accepted connection to a callback (the
// real hub's admission, or a fake that scripts answers), and a raw client that sends bytes and
// reads everything until the server closes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/agents/hook_hub.hpp"

namespace vesk::core::agents::testing {

class LoopbackServer {
 public:
  // `serve` owns the accepted descriptor (it closes it).
  explicit LoopbackServer(std::function<void(int fd)> serve);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  uint16_t port_ = 0;
  std::function<void(int)> serve_;
  std::thread thread_;
};

// A server that admits connections into `hub` as the program's listener does.
std::unique_ptr<LoopbackServer> serve_hub(std::shared_ptr<HubState> hub);

// A server that reads one request (up to its blank line and declared body, or until the client
// stops) and answers with `answer` verbatim; `requests` collects what arrived.
struct ScriptedHub {
  explicit ScriptedHub(std::string answer);
  std::shared_ptr<std::vector<std::string>> requests = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::string> answer;
  std::unique_ptr<LoopbackServer> server;
};

// Connects to 127.0.0.1:port; throws std::system_error.
int connect_loopback(uint16_t port);
// Writes each part in turn (a separate write each), ends its side, then reads until the server
// closes.
std::string exchange(uint16_t port, const std::vector<std::string>& parts);
// Reads until end of stream.
std::string read_to_end(int fd);

}  // namespace vesk::core::agents::testing
