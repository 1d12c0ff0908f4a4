#include "desktop/agents/folder_tree_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "pty_daemon/thread_name.hpp"

namespace vesk::desktop::agents {

namespace fs = std::filesystem;

namespace {
constexpr uint32_t kFolderMask =
    IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;
// What a folder on the way to a root that does not exist yet is watched for.
constexpr uint32_t kApproachMask = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

bool folder_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}
}  // namespace

struct FolderTreeWatch::State {
  int inotify_fd = -1;
  int stop_fd = -1;
  fs::path root;
  std::unordered_map<int, fs::path> folders;  // watch descriptor -> folder
  // While the root does not exist: the deepest folder on the way to it that does, watched for
  // the next one.
  int approach_wd = -1;
  std::string approach_next;
  OnFiles on_files;
  OnError on_error;
  std::thread thread;

  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // Watches `folder` and the folders below it; files found in them go to `found` when given.
  void add_tree(const fs::path& folder, std::vector<fs::path>* found) {
    const int wd = inotify_add_watch(inotify_fd, folder.c_str(), kFolderMask);
    if (wd < 0) {
      if (found) return;  // a folder that went away again
      throw std::system_error(errno, std::generic_category(), "could not watch " + folder.string());
    }
    folders[wd] = folder;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      const fs::file_status status = it->symlink_status(type_ec);
      if (type_ec) continue;
      if (fs::is_directory(status)) {
        add_tree(it->path(), found);
      } else if (found) {
        found->push_back(it->path());
      }
    }
  }

  // Watches the root's tree once it exists, else the deepest folder on the way to it; files
  // found in a root that appeared go to `found` when given.
  void reach_root(std::vector<fs::path>* found) {
    for (;;) {
      fs::path existing = root;
      while (!folder_exists(existing) && existing.has_relative_path()) {
        existing = existing.parent_path();
      }
      if (existing == root) {
        add_tree(root, found);
        return;
      }
      const int wd = inotify_add_watch(inotify_fd, existing.c_str(), kApproachMask);
      if (wd < 0) {
        if (errno == ENOENT) continue;  // it went away again: look once more
        throw std::system_error(errno, std::generic_category(),
                                "could not watch " + existing.string());
      }
      approach_wd = wd;
      approach_next = root.lexically_relative(existing).begin()->string();
      // The next folder may have appeared between the look and the watch.
      if (!folder_exists(existing / approach_next)) return;
      inotify_rm_watch(inotify_fd, wd);
      approach_wd = -1;
    }
  }

  void run() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        on_error(std::system_category().message(errno));
        return;
      }
      if (fds[1].revents != 0) return;
      const ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        on_error(std::system_category().message(errno));
        return;
      }
      std::vector<fs::path> files;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          on_error("the watch lost events (queue overflow)");
          continue;
        }
        if (event->mask & IN_IGNORED) {
          folders.erase(event->wd);
          continue;
        }
        if (event->wd == approach_wd) {
          if (event->len > 0 && event->name == approach_next) {
            inotify_rm_watch(inotify_fd, approach_wd);
            approach_wd = -1;
            try {
              reach_root(&files);
            } catch (const std::system_error& error) {
              on_error(error.what());
            }
          }
          continue;
        }
        auto folder = folders.find(event->wd);
        if (folder == folders.end() || event->len == 0) continue;
        const fs::path path = folder->second / event->name;
        if (event->mask & IN_ISDIR) {
          if (event->mask & (IN_CREATE | IN_MOVED_TO)) add_tree(path, &files);
        } else {
          files.push_back(path);
        }
      }
      if (!files.empty()) on_files(files);
    }
  }
};

FolderTreeWatch::FolderTreeWatch(const fs::path& root, const std::string& thread_name,
                                 OnFiles on_files, OnError on_error)
    : state_(std::make_unique<State>()) {
  state_->on_files = std::move(on_files);
  state_->on_error = std::move(on_error);
  state_->inotify_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (state_->inotify_fd < 0) {
    throw std::system_error(errno, std::generic_category(), "could not start a file watch");
  }
  state_->stop_fd = eventfd(0, EFD_CLOEXEC);
  if (state_->stop_fd < 0) {
    throw std::system_error(errno, std::generic_category(), "could not start a file watch");
  }
  state_->root = root;
  state_->reach_root(nullptr);
  State* state = state_.get();
  state_->thread = std::thread([state, thread_name] {
    pty_daemon::name_this_thread(thread_name);
    state->run();
  });
}

FolderTreeWatch::~FolderTreeWatch() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(state_->stop_fd, &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace vesk::desktop::agents
