// For the preview tests: a host whose reachability the test sets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/remote/preview_tunnel.hpp"

namespace vesk::desktop::remote {

// Whether a local listener takes a connection on the port of 127.0.0.1.
inline bool accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A host whose reachability the test sets; its tunnels stay open, sending nothing, until the
// test closes them.
class ScriptedHost final : public PreviewTransport {
 public:
  std::optional<std::string> connect() override {
    std::lock_guard guard(mutex);
    return failure;
  }
  bool is_alive() override { return alive.load(); }
  TunnelEnds open_tunnel(uint16_t) override {
    std::lock_guard guard(mutex);
    tunnels.push_back({std::make_shared<ChunkQueue>(64), std::make_shared<DownstreamQueue>(64)});
    return tunnels.back();
  }
  size_t tunnel_count() {
    std::lock_guard guard(mutex);
    return tunnels.size();
  }
  ~ScriptedHost() override {
    for (auto& ends : tunnels) ends.downstream->close();
  }

  std::mutex mutex;
  std::optional<std::string> failure;
  std::atomic<bool> alive{true};
  std::vector<TunnelEnds> tunnels;
};

}  // namespace vesk::desktop::remote
