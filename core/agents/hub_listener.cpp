#include "core/agents/hub_listener.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/net/tcp_socket_table.hpp"

namespace vesk::core::agents {
namespace {

std::system_error last_error(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

HubListener::HubListener(int listen_fd, std::shared_ptr<HubState> hub, HubListenerOptions options)
    : listen_fd_(listen_fd),
      wake_fd_(::eventfd(0, EFD_CLOEXEC)),
      hub_(std::move(hub)),
      options_(options) {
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
    if (options_.same_user_only && !net::peer_is_this_user(connection)) {
      ::close(connection);
      continue;
    }
    admit_hub_connection(hub_, connection, options_.whole_hooks);
  }
}

}  // namespace vesk::core::agents
