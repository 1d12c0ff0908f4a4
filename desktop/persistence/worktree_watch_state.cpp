#include "desktop/persistence/worktree_watch_state.hpp"

namespace vesk::desktop::persistence {

WorktreeWatchState new_worktree_watch_state() {
  return WorktreeWatchState{
      .current_watch = std::make_shared<CurrentWatch>(),
      .watch_counters = std::make_shared<WatchCounters>(),
  };
}

}  // namespace vesk::desktop::persistence
