#include "desktop/agents/hook_hub_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "desktop/log/log.hpp"

namespace vesk::desktop::agents {
namespace {

std::system_error last_error(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}

// A socket listening on 127.0.0.1 at a free port; gives the port through `port`.
int bind_loopback(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw last_error("could not open a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const auto error = last_error("could not listen on 127.0.0.1");
    ::close(fd);
    throw error;
  }
  port = ntohs(address.sin_port);
  // A connection is handed over once its request has begun to arrive, so that a hook event is
  // usually read whole and answered without a thread of its own; one that stays silent is handed
  // over after the second all the same. Silent connections wait in the listen queue meanwhile,
  // hence its full length.
  const int defer_seconds = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds, sizeof defer_seconds);
  return fd;
}

}  // namespace

StartedHub start_hook_hub() {
  StartedHub started;
  started.hub = std::make_shared<core::agents::Hub>();
  started.hub->shared = std::make_shared<core::agents::HubState>();
  try {
    uint16_t port = 0;
    const int fd = bind_loopback(port);
    started.listener = std::make_shared<core::agents::HubListener>(fd, started.hub->shared);
    started.hub->listening = true;
    started.hub->port = port;
  } catch (const std::exception& e) {
    log::error(
        "vesk_ide_lib::agents::hook_hub",
        std::string("the hub could not listen, so hooks and CLI tools are off: ") + e.what());
    started.hub->reason = e.what();
  }
  return started;
}

}  // namespace vesk::desktop::agents
