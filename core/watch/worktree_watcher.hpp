// Watching a worktree with inotify: every folder git does not ignore (one watch per folder,
// never recursive) plus the worktree's git directory. The events of one burst (until 250 ms of
// quiet, at most one second) become one `WorktreeWatchReport`, handed to the callback on the
// watcher's own thread. Folders created later are watched too, within the 4,000-folder budget.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "core/watch/watch_batch.hpp"

namespace vesk::core::watch {

// Most folders watched for one worktree.
inline constexpr size_t kWatchFolderLimit = 4'000;

class WatchError : public std::runtime_error {
 public:
  enum class Kind {
    TooManyFolders,  // more than 4,000 folders to watch
    Watch,           // inotify could not be set up, a folder could not be watched (out of
                     // watches included), or the thread could not start
  };
  WatchError(Kind kind, std::string message)
      : std::runtime_error(std::move(message)), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

using WatchCallback = std::function<void(const WorktreeWatchReport&)>;

// A running watcher; stopping (or destroying) it ends its thread and removes every watch.
class WatchHandle {
 public:
  WatchHandle(WatchHandle&&) noexcept;
  WatchHandle& operator=(WatchHandle&&) noexcept;
  ~WatchHandle();

  // Sets the stop flag and waits for the thread: within about 250 ms when idle, else after the
  // burst in progress.
  void stop();

  // False once the watcher's thread has ended, stopped or because the watcher failed.
  bool running() const;

  struct State;

 private:
  friend WatchHandle start_worktree_watcher(const std::filesystem::path&, std::string,
                                            WatchCallback);
  WatchHandle(std::shared_ptr<State> state, std::thread thread);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// Starts watching `worktree`; `path_text` is repeated in every report. Throws `WatchError`;
// a failed start leaves no thread and no watch behind.
WatchHandle start_worktree_watcher(const std::filesystem::path& worktree, std::string path_text,
                                   WatchCallback callback);

}  // namespace vesk::core::watch
