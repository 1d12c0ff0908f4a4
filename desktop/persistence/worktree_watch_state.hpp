// The worktree-watch state, registered once at start-up and handed to the worktree watch and
// change-refresh commands. Its two parts are shared and locked separately, so that the refresh
// work of a watch can keep the counters without the watch. Where both locks are held,
// `current_watch` is taken first.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vesk::desktop::persistence {

// The watch of one worktree; destroying it ends the watch.
class WorktreeWatch {
 public:
  virtual ~WorktreeWatch() = default;
  virtual const std::string& worktree_path() const = 0;
};

struct CurrentWatch {
  std::mutex mutex;
  std::unique_ptr<WorktreeWatch> watch;  // none while no worktree is watched
};

struct WatchCounters {
  std::mutex mutex;
  // Raised each time a watch starts or is cleared; a watch's refresh work publishes only while
  // it still equals the value the watch started with.
  uint64_t generation = 0;
  // Raised for every change list published; the list carries it as its version.
  uint32_t change_version = 0;
};

struct WorktreeWatchState {
  std::shared_ptr<CurrentWatch> current_watch;
  std::shared_ptr<WatchCounters> watch_counters;
};

// No watch, both counters at 0.
WorktreeWatchState new_worktree_watch_state();

}  // namespace vesk::desktop::persistence
