#include "desktop/config/config_watcher.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

namespace vesk::desktop::config {
namespace {

constexpr int kCheckIntervalMs = 1000;
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                   IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                   IN_ONLYDIR;

// Reads every pending inotify event; false when the watch on the folder ended (the folder was
// removed or moved) and must be added again.
bool drain_events(int inotify_fd) {
  alignas(inotify_event) char buffer[8192];
  bool watch_alive = true;
  while (true) {
    const ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
    if (n <= 0) return watch_alive;
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) watch_alive = false;
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace

std::unique_ptr<ConfigWatcher> ConfigWatcher::start(ConfigStore& store, OnChange on_change) {
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) return nullptr;
  try {
    return std::unique_ptr<ConfigWatcher>(new ConfigWatcher(store, std::move(on_change), stop_fd));
  } catch (const std::system_error&) {
    ::close(stop_fd);
    return nullptr;
  }
}

ConfigWatcher::ConfigWatcher(ConfigStore& store, OnChange on_change, int stop_fd)
    : store_(store),
      on_change_(std::move(on_change)),
      stop_fd_(stop_fd),
      thread_([this] { run(); }) {}

ConfigWatcher::~ConfigWatcher() {
  const uint64_t one = 1;
  while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  if (thread_.joinable()) thread_.join();
  ::close(stop_fd_);
}

void ConfigWatcher::run() {
  ::pthread_setname_np(::pthread_self(), "config-watcher");
  const std::string folder =
      store_.path().parent_path().empty() ? "." : store_.path().parent_path().native();
  const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  int watch = -1;
  while (true) {
    if (inotify_fd >= 0 && watch < 0)
      watch = ::inotify_add_watch(inotify_fd, folder.c_str(), kFolderEvents);
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {inotify_fd, POLLIN, 0}};
    const int ready = ::poll(fds, inotify_fd >= 0 ? 2 : 1, kCheckIntervalMs);
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if (inotify_fd >= 0 && fds[1].revents != 0 && !drain_events(inotify_fd)) {
      ::inotify_rm_watch(inotify_fd, watch);
      watch = -1;
    }
    std::optional<ConfigSnapshot> changed = store_.reload_if_changed();
    if (!changed) continue;
    try {
      on_change_(*changed);
    } catch (...) {
      // The front end may be gone; the watcher goes on.
    }
  }
  if (inotify_fd >= 0) ::close(inotify_fd);
}

}  // namespace vesk::desktop::config
