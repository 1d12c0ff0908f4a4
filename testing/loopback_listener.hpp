// A TCP socket listening on 127.0.0.1 at a port of its own that never answers: a test points an
// address at it and reads afterwards whether anything connected.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::testing {

class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() {
    for (const int client : held_) ::close(client);
    ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t port() const { return port_; }
  // "127.0.0.1:PORT".
  std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }

  // Whether a connection has come in since the last call (the kernel completes a connection
  // before anyone accepts it, so a client that returned has been seen by now).
  bool connected() { return take_connections(false); }

  // The same, keeping each connection open until the listener goes: a server that took the
  // connection and never answers, rather than one that hung up.
  bool connected_and_held() { return take_connections(true); }

 private:
  bool take_connections(bool hold) {
    bool seen = false;
    for (int client; (client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      if (hold) {
        held_.push_back(client);
      } else {
        ::close(client);
      }
      seen = true;
    }
    return seen;
  }

  std::vector<int> held_;
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace vesk::testing
