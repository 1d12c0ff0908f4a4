// Keeping the front end's view of one worktree's changes current. A tracker re-reads the change
// list and HEAD when asked and on a timer, compares them with what it announced last, and
// announces the new state with a version that only grows (shared by every tracker of one watch
// service, so versions keep growing across worktree switches). A tracker whose generation is no
// longer the watch service's is stale and never announces anything.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/changes/change_list.hpp"
#include "core/json/json.hpp"
#include "core/watch/watch_counters.hpp"

namespace vesk::core::watch {

// The payload of the `worktree-changes-changed` event.
struct WorktreeChangesChanged {
  std::string worktree_path;
  uint32_t version = 0;
  std::vector<changes::ChangedFile> files;
  bool git = false;
  bool operator==(const WorktreeChangesChanged&) const = default;
};
VESK_JSON_RECORD(WorktreeChangesChanged,
    .module("vesk_ide_lib::changes::change_tracker")
    .fields(VESK_FIELD(worktree_path),
            VESK_FIELD(version).doc(" Grows with every change; the screen keeps the newest version"
                                    " it has seen."),
            VESK_FIELD(files), VESK_FIELD(git)))

// A worktree's change list and HEAD commit (none without commits or when HEAD cannot be read).
struct WorktreeStatus {
  std::vector<changes::ChangedFile> files;
  std::optional<std::string> head;
};

// The change list (its GitError is thrown) and HEAD of a local worktree.
WorktreeStatus read_worktree_status(const std::filesystem::path& worktree);

class ChangeTracker {
 public:
  // Throws the reader's failure (any std::exception).
  using Reader = std::function<WorktreeStatus()>;
  using Emitter = std::function<void(const WorktreeChangesChanged&)>;

  ChangeTracker(std::string worktree_path, Reader reader, Emitter emitter,
                std::shared_ptr<WatchCounters> counters, uint64_t generation);

  // Reads the worktree and returns the event that is due: when forced, when HEAD moved (or
  // `head_override` says git's state moved, or nothing was announced yet), or when the change
  // list differs from the last one announced. Nothing for a stale tracker. Refreshes of one
  // tracker run one at a time.
  std::optional<WorktreeChangesChanged> refresh(bool force, bool head_override);

  // `refresh(force, false)` and hands a resulting event to the emitter.
  void refresh_and_emit(bool force);

 private:
  const std::string worktree_path_;
  const Reader reader_;
  const Emitter emitter_;
  const std::shared_ptr<WatchCounters> counters_;
  const uint64_t generation_;

  std::mutex mutex_;  // taken before the counters' lock, never after
  std::vector<changes::ChangedFile> last_files_;
  std::optional<std::string> last_head_;
  uint32_t last_version_ = 0;
};

// The timer thread "changes-tracker": every `interval` it runs `refresh_and_emit(force)` and
// reports a failure through `log_error` ("could not read the worktree's changes: " + error).
// Stopping it (or destroying the handle) wakes the thread and lets it go without waiting: a tick
// that runs at that moment (a read on a host may take long) finishes on its own, and its tracker
// being stale by then, announces nothing.
class ChangeTrackerTimer {
 public:
  ChangeTrackerTimer(std::shared_ptr<ChangeTracker> tracker, std::chrono::seconds interval,
                     bool force, std::function<void(const std::string&)> log_error);
  ~ChangeTrackerTimer();
  ChangeTrackerTimer(const ChangeTrackerTimer&) = delete;
  ChangeTrackerTimer& operator=(const ChangeTrackerTimer&) = delete;

  void stop();
  // False when the thread could not be started: no timer runs, other refreshes still work.
  bool running() const { return running_; }

 private:
  // Shared with the thread, which outlives the handle when a tick runs at the stop.
  struct Shared {
    std::shared_ptr<ChangeTracker> tracker;
    std::function<void(const std::string&)> log_error;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
  };
  static void loop(const std::shared_ptr<Shared>& shared, std::chrono::seconds interval,
                   bool force);

  std::shared_ptr<Shared> shared_;
  bool running_ = false;
};

}  // namespace vesk::core::watch
