// The worktree-watch state, registered once at start-up and handed to the worktree watch and
// change-refresh commands. Its two parts are shared and locked separately, so that the refresh
// work of a watch can keep the counters without the watch. Where both locks are held,
// `current_watch` is taken first.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/watch/watch_counters.hpp"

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

using core::watch::WatchCounters;

struct WorktreeWatchState {
  std::shared_ptr<CurrentWatch> current_watch;
  std::shared_ptr<WatchCounters> watch_counters;
};

// No watch, both counters at 0.
WorktreeWatchState new_worktree_watch_state();

}  // namespace vesk::desktop::persistence
