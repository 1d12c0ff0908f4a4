#include "core/watch/worktree_watcher.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "core/files/files_error.hpp"
#include "core/files/worktree_path.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/fs/normal_worktree_path.hpp"
#include "core/watch/git_places.hpp"
#include "core/watch/watch_folders.hpp"

namespace vesk::core::watch {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW |
                                IN_ONLYDIR;
constexpr int kQuietMillis = 250;
constexpr auto kBurstLimit = std::chrono::seconds(1);

WatchError watch_error(const std::filesystem::path& path, int err) {
  std::string message = "could not watch ";
  message += fs::to_lossy_utf8(path.native());
  message += ": ";
  message += files::os_error_text(err);
  return WatchError(WatchError::Kind::Watch, std::move(message));
}

}  // namespace

struct WatchHandle::State {
  int fd = -1;
  std::filesystem::path worktree;
  std::optional<GitPlaces> git;
  std::string path_text;
  WatchCallback callback;
  std::atomic<bool> stop{false};
  struct Watch {
    std::filesystem::path folder;
    bool counted = false;  // a worktree folder within the budget (the git places are not)
  };
  std::unordered_map<int, Watch> watches;
  size_t watched_folders = 0;  // the counted watches that inotify still holds
  std::atomic<bool> ended{false};
  std::optional<WatchFolderLister> lister;

  ~State() {
    if (fd >= 0) ::close(fd);  // removes every watch
  }

  // Adds one watch, counted against the folder budget when `counted`; the errno on failure.
  // A folder watched already keeps its one watch and is counted once.
  int add_watch(const std::filesystem::path& folder, bool counted = false) {
    const int wd = inotify_add_watch(fd, folder.c_str(), kWatchMask);
    if (wd < 0) return errno;
    Watch& watch = watches[wd];
    watch.folder = folder;
    if (counted && !watch.counted) {
      watch.counted = true;
      ++watched_folders;
    }
    return 0;
  }

  // Watches a folder created in the worktree and the folders below it, within the budget.
  void watch_new_folder(const std::filesystem::path& folder) {
    const size_t budget =
        watched_folders > kWatchFolderLimit ? 0 : kWatchFolderLimit - watched_folders;
    auto folders = lister->list(folder, budget);
    if (!folders) return;
    for (const auto& f : *folders) add_watch(f, true);
  }

  // Reads every pending event into the batch; false when the descriptor failed.
  bool drain(WatchBatch& batch) {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN;
      }
      if (n == 0) return false;
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        handle(batch, *event);
      }
    }
  }

  void handle(WatchBatch& batch, const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      batch.overflow = true;
      return;
    }
    const auto found = watches.find(event.wd);
    if (found == watches.end()) return;
    if (event.mask & IN_IGNORED) {  // the folder is gone (or unmounted): its watch with it
      if (found->second.counted) --watched_folders;
      watches.erase(found);
      return;
    }
    std::filesystem::path changed = found->second.folder;
    if (event.len > 0) changed /= std::string(event.name);
    classify_worktree_path(batch, worktree, git, changed);
    const bool in_git = git && (files::path_is_within(changed, git->git_dir) ||
                                files::path_is_within(changed, git->common_dir));
    const bool created_folder = (event.mask & IN_CREATE) && (event.mask & IN_ISDIR);
    if (in_git) {
      if (changed == git->git_dir / "HEAD") follow_head();
      if (created_folder && changed == git->git_dir / "logs") add_watch(changed);
    } else if (created_folder && files::path_is_within(changed, worktree)) {
      watch_new_folder(changed);
    }
  }

  // Watches the git places whose changes move HEAD, at start and after HEAD names another
  // branch; all of it is best effort (a missing folder is simply not there to change).
  void watch_git_state() {
    if (git->common_dir != git->git_dir) add_watch(git->common_dir);  // packed-refs
    add_watch(git->common_dir / "info");                              // exclude rules
    add_watch(git->git_dir / "logs");                                 // logs/HEAD
    follow_head();
  }

  // Reads which branch HEAD names and watches the folder of its ref file.
  void follow_head() {
    git->head_ref = head_ref_path(git->git_dir, git->common_dir);
    if (git->head_ref) add_watch(git->head_ref->parent_path());
  }

  void run() {
    run_bursts();
    ended.store(true);
  }

  void run_bursts() {
    pthread_setname_np(pthread_self(), "worktree-watche");  // "worktree-watcher", 15 bytes
    pollfd pfd{fd, POLLIN, 0};
    while (!stop.load()) {
      const int ready = ::poll(&pfd, 1, kQuietMillis);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (pfd.revents & (POLLERR | POLLNVAL))) return;
      if (ready == 0) continue;
      const Clock::time_point burst_start = Clock::now();
      WatchBatch batch;
      bool alive = drain(batch);
      while (alive && Clock::now() - burst_start < kBurstLimit) {
        const int more = ::poll(&pfd, 1, kQuietMillis);
        if (more < 0 && errno == EINTR) continue;
        if (more <= 0) break;
        alive = drain(batch);
      }
      if (!batch.empty()) {
        try {
          callback(finish_watch_batch(batch, path_text));
        } catch (...) {
          // The receiver's failure is its own; the watcher keeps running.
        }
      }
      if (!alive) return;
    }
  }
};

WatchHandle::WatchHandle(std::shared_ptr<State> state, std::thread thread)
    : state_(std::move(state)), thread_(std::move(thread)) {}

WatchHandle::WatchHandle(WatchHandle&&) noexcept = default;

WatchHandle& WatchHandle::operator=(WatchHandle&& other) noexcept {
  if (this != &other) {
    stop();
    state_ = std::move(other.state_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

WatchHandle::~WatchHandle() {
  stop();
}

bool WatchHandle::running() const {
  return state_ && !state_->ended.load();
}

void WatchHandle::stop() {
  if (state_) state_->stop.store(true);
  if (thread_.joinable()) thread_.join();
}

WatchHandle start_worktree_watcher(const std::filesystem::path& worktree, std::string path_text,
                                   WatchCallback callback) {
  auto state = std::make_shared<WatchHandle::State>();
  state->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->fd < 0) throw watch_error(worktree, errno);
  // Events name paths below the watched folders exactly as written here: "/w/repo/" would put
  // every change outside "/w/repo/" when compared part by part.
  const std::filesystem::path root = fs::normal_worktree_path(worktree);
  state->worktree = root;
  state->path_text = std::move(path_text);
  state->callback = std::move(callback);
  state->lister.emplace(root);

  const auto folders = state->lister->list(root, kWatchFolderLimit);
  if (!folders) {
    throw WatchError(WatchError::Kind::TooManyFolders,
                     "the worktree has more than 4000 folders to watch");
  }
  for (const auto& folder : *folders) {
    // Running out of watches (ENOSPC) fails the start like any other refusal.
    if (int err = state->add_watch(folder, true)) throw watch_error(folder, err);
  }

  state->git = find_git_places(root);
  if (state->git) {
    const std::filesystem::path& git_dir = state->git->git_dir;
    if (int err = state->add_watch(git_dir)) throw watch_error(git_dir, err);
    state->watch_git_state();
  }

  std::thread thread;
  try {
    thread = std::thread([state] { state->run(); });
  } catch (const std::system_error& e) {
    throw WatchError(WatchError::Kind::Watch,
                     std::string("could not start the watcher: ") + e.what());
  }
  return WatchHandle(std::move(state), std::move(thread));
}

}  // namespace vesk::core::watch
