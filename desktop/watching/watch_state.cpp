#include "desktop/watching/watch_state.hpp"

#include <chrono>
#include <memory>

#include "core/watch/worktree_watcher.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/log/log.hpp"
#include "desktop/watching/worktree_events.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::watching {
namespace {

namespace watch = core::watch;
using namespace std::chrono_literals;

constexpr std::string_view kWatchLogTarget = "vesk_ide_lib::watching::watch_state";
constexpr std::string_view kTrackerLogTarget = "vesk_ide_lib::changes::change_tracker";
constexpr auto kTrackerInterval = 30s;
constexpr auto kPollInterval = 4s;

// The watch of one local worktree: its tracker, the watcher (none when it could not start) and
// the timer. Destroying it stops the watcher first, then the timer.
class LocalWorktreeWatch final : public persistence::WorktreeWatch {
 public:
  LocalWorktreeWatch(std::string path, std::shared_ptr<watch::ChangeTracker> tracker)
      : path_(std::move(path)), tracker_(std::move(tracker)) {}
  ~LocalWorktreeWatch() override {
    watcher_.reset();
    timer_.reset();
  }

  const std::string& worktree_path() const override { return path_; }
  const std::shared_ptr<watch::ChangeTracker>& tracker() const { return tracker_; }

  // Starts the watcher and the timer; without a watcher the timer polls with forcing.
  void start(ipc::AppHandle& app) {
    try {
      watcher_.emplace(watch::start_worktree_watcher(
          path_, path_, [&app, tracker = tracker_](const watch::WorktreeWatchReport& report) {
            emit_worktree_changed(app, worktree_changed_of(report));
            try {
              if (auto event = tracker->refresh(true, report.git)) {
                emit_worktree_changes_changed(app, *event);
              }
            } catch (const std::exception& e) {
              log::error(kWatchLogTarget,
                         std::string("could not read the worktree's changes: ") + e.what());
            }
          }));
    } catch (const watch::WatchError&) {
      // Polled instead, below.
    }
    const bool watching = watcher_.has_value();
    timer_ = std::make_unique<watch::ChangeTrackerTimer>(
        tracker_, watching ? kTrackerInterval : kPollInterval, !watching,
        [](const std::string& text) { log::error(kTrackerLogTarget, text); });
  }

 private:
  const std::string path_;
  const std::shared_ptr<watch::ChangeTracker> tracker_;
  std::optional<watch::WatchHandle> watcher_;
  std::unique_ptr<watch::ChangeTrackerTimer> timer_;
};

// Raises the generation and answers its new value; every older tracker is stale from now on.
uint64_t next_generation(watch::WatchCounters& counters) {
  std::lock_guard lock(counters.mutex);
  return ++counters.generation;
}

}  // namespace

std::optional<watch::WorktreeChangesChanged> watch_worktree(
    ipc::AppHandle& app, const workspace::KnownWorktrees& known,
    persistence::WorktreeWatchState& state, const std::optional<std::string>& path) {
  std::lock_guard lock(state.current_watch->mutex);
  auto& current = state.current_watch->watch;
  if (!path) {
    next_generation(*state.watch_counters);
    current.reset();
    return std::nullopt;
  }
  // Resolved first, also for the path already watched: a checkout that went away fails here.
  try {
    worktrees::resolve_remote_worktree(nullptr, *path, worktrees::kSshWorktreesUnavailable);
  } catch (const worktrees::TargetError& e) {
    throw ipc::AppError::background_task(e.what());
  }
  if (current && current->worktree_path() == *path) return std::nullopt;
  worktrees::find_known_worktree(known, *path);

  current.reset();
  const uint64_t generation = next_generation(*state.watch_counters);
  auto tracker = std::make_shared<watch::ChangeTracker>(
      *path, [folder = *path] { return watch::read_worktree_status(folder); },
      [&app](const watch::WorktreeChangesChanged& event) {
        emit_worktree_changes_changed(app, event);
      },
      state.watch_counters, generation);
  auto started = std::make_unique<LocalWorktreeWatch>(*path, tracker);
  started->start(app);
  current = std::move(started);
  return tracker->refresh(false, false);
}

void refresh_changes(ipc::AppHandle& app, persistence::WorktreeWatchState& state,
                     const std::string& path) {
  std::shared_ptr<watch::ChangeTracker> tracker;
  {
    std::lock_guard lock(state.current_watch->mutex);
    const auto* local = dynamic_cast<const LocalWorktreeWatch*>(state.current_watch->watch.get());
    if (local == nullptr || local->worktree_path() != path) return;
    tracker = local->tracker();
  }
  if (auto event = tracker->refresh(true, false)) emit_worktree_changes_changed(app, *event);
}

}  // namespace vesk::desktop::watching
