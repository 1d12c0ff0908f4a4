#include "desktop/agents/hook_hub_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "core/agents/hub_request.hpp"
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
      ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const auto error = last_error("could not listen on 127.0.0.1");
    ::close(fd);
    throw error;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

HubListener::HubListener(int listen_fd, std::shared_ptr<core::agents::HubState> hub)
    : listen_fd_(listen_fd), wake_fd_(::eventfd(0, EFD_CLOEXEC)), hub_(std::move(hub)) {
  if (wake_fd_ < 0) {
    const auto error = last_error("could not make the listener's wake-up");
    ::close(listen_fd_);
    throw error;
  }
  try {
    thread_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "agent-hook-list");
      accept_loop();
    });
  } catch (...) {
    ::close(listen_fd_);
    ::close(wake_fd_);
    throw;
  }
}

HubListener::~HubListener() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_fd_);
}

// Accepts until woken; an accept that keeps failing (out of descriptors) waits a little between
// tries instead of spinning.
void HubListener::accept_loop() {
  bool pause = false;
  for (;;) {
    if (pause) {
      pollfd wake{wake_fd_, POLLIN, 0};
      if (::poll(&wake, 1, 100) > 0) return;
      pause = false;
    }
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      pause = errno != EINTR;
      continue;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) {
      pause = true;  // an error on the listener: wait before looking again
      continue;
    }
    const int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      pause = errno != EINTR && errno != EAGAIN && errno != ECONNABORTED;
      continue;
    }
    core::agents::admit_hub_connection(hub_, connection);
  }
}

StartedHub start_hook_hub() {
  StartedHub started;
  started.hub = std::make_shared<core::agents::Hub>();
  started.hub->shared = std::make_shared<core::agents::HubState>();
  try {
    uint16_t port = 0;
    const int fd = bind_loopback(port);
    started.listener = std::make_shared<HubListener>(fd, started.hub->shared);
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
