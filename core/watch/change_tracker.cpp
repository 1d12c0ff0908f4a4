#include "core/watch/change_tracker.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "core/git/run_git.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::watch {

WorktreeStatus read_worktree_status(const std::filesystem::path& worktree) {
  WorktreeStatus status;
  status.files = changes::list_changed_files(worktree);
  try {
    git::GitCommand command(worktree);
    command.add({"rev-parse", "-q", "--verify", "HEAD"});
    std::string head(core::text::trim(git::run_git(command)));
    if (!head.empty()) status.head = std::move(head);
  } catch (const git::GitError&) {
    // No commit yet, or git failed on this call only: no HEAD.
  }
  return status;
}

ChangeTracker::ChangeTracker(std::string worktree_path, Reader reader, Emitter emitter,
                             std::shared_ptr<WatchCounters> counters, uint64_t generation)
    : worktree_path_(std::move(worktree_path)),
      reader_(std::move(reader)),
      emitter_(std::move(emitter)),
      counters_(std::move(counters)),
      generation_(generation) {}

std::optional<WorktreeChangesChanged> ChangeTracker::refresh(bool force, bool head_override) {
  std::lock_guard lock(mutex_);
  {
    std::lock_guard counters_lock(counters_->mutex);
    if (counters_->generation != generation_) return std::nullopt;
  }
  WorktreeStatus status = reader_();
  const bool head_moved = head_override || last_version_ == 0 || status.head != last_head_;
  if (!force && !head_moved && status.files == last_files_) return std::nullopt;
  uint32_t version;
  {
    std::lock_guard counters_lock(counters_->mutex);
    if (counters_->generation != generation_) return std::nullopt;
    version = ++counters_->version;
  }
  last_files_ = status.files;
  last_head_ = std::move(status.head);
  last_version_ = version;
  return WorktreeChangesChanged{worktree_path_, version, std::move(status.files), head_moved};
}

void ChangeTracker::refresh_and_emit(bool force) {
  if (auto event = refresh(force, false)) emitter_(*event);
}

ChangeTrackerTimer::ChangeTrackerTimer(std::shared_ptr<ChangeTracker> tracker,
                                       std::chrono::seconds interval, bool force,
                                       std::function<void(const std::string&)> log_error)
    : shared_(std::make_shared<Shared>()) {
  shared_->tracker = std::move(tracker);
  shared_->log_error = std::move(log_error);
  try {
    std::thread([shared = shared_, interval, force] { loop(shared, interval, force); }).detach();
    running_ = true;
  } catch (const std::system_error&) {
    // No timer then; refreshes through the other occasions still work.
  }
}

ChangeTrackerTimer::~ChangeTrackerTimer() { stop(); }

void ChangeTrackerTimer::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
}

void ChangeTrackerTimer::loop(const std::shared_ptr<Shared>& shared, std::chrono::seconds interval,
                              bool force) {
  pthread_setname_np(pthread_self(), "changes-tracker");
  std::unique_lock lock(shared->mutex);
  while (!shared->wake.wait_for(lock, interval, [&] { return shared->stopping; })) {
    lock.unlock();
    try {
      shared->tracker->refresh_and_emit(force);
    } catch (const std::exception& e) {
      if (shared->log_error) {
        shared->log_error(std::string("could not read the worktree's changes: ") + e.what());
      }
    }
    lock.lock();
  }
}

}  // namespace vesk::core::watch
