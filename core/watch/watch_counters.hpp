// The counters one watch service shares with every change tracker it creates.
#pragma once

#include <cstdint>
#include <mutex>

namespace vesk::core::watch {

// Owned by the watch service, shared with every tracker it creates.
struct WatchCounters {
  std::mutex mutex;
  // Raised each time the service watches another worktree or stops; a tracker publishes only
  // while it still equals the value the tracker started with.
  uint64_t generation = 0;
  // The last version handed out: raised for every change list published, which carries it.
  uint32_t version = 0;
};

}  // namespace vesk::core::watch
