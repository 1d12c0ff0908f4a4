#include "desktop/watching/watch_state.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/watch/worktree_watcher.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/log/log.hpp"
#include "desktop/remote/server_streams.hpp"
#include "desktop/watching/worktree_events.hpp"
#include "desktop/worktrees/worktree_routing.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::watching {
namespace {

namespace watch = core::watch;
using namespace std::chrono_literals;

constexpr std::string_view kWatchLogTarget = "vesk_ide_lib::watching::watch_state";
constexpr std::string_view kTrackerLogTarget = "vesk_ide_lib::changes::change_tracker";
constexpr auto kTrackerInterval = 30s;
constexpr auto kPollInterval = 4s;

// A watch whose change list a tracker reads.
class TrackedWatch : public persistence::WorktreeWatch {
 public:
  virtual const std::shared_ptr<watch::ChangeTracker>& tracker() const = 0;
};

// The watch of one local worktree: its tracker, the watcher (none when it could not start) and
// the timer. Destroying it stops the watcher first, then the timer.
class LocalWorktreeWatch final : public TrackedWatch {
 public:
  LocalWorktreeWatch(std::string path, std::shared_ptr<watch::ChangeTracker> tracker)
      : path_(std::move(path)), tracker_(std::move(tracker)) {}
  ~LocalWorktreeWatch() override {
    watcher_.reset();
    timer_.reset();
  }

  const std::string& worktree_path() const override { return path_; }
  const std::shared_ptr<watch::ChangeTracker>& tracker() const override { return tracker_; }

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

// The watch of one SSH worktree: the host's server reports its changes on a subscription that a
// thread of its own keeps (reconnecting after a lost link), and the tracker re-reads the change
// list on the host every 30 seconds. Destroying it ends the subscription, then the timer.
class RemoteWorktreeWatch final : public TrackedWatch, private remote::WorktreeChangeSink {
 public:
  RemoteWorktreeWatch(ipc::AppHandle& app, std::string path,
                      std::shared_ptr<watch::ChangeTracker> tracker)
      : app_(app), path_(std::move(path)), tracker_(std::move(tracker)) {}
  ~RemoteWorktreeWatch() override {
    keep_watching_ = false;
    if (thread_.joinable()) thread_.join();
    timer_.reset();
  }

  const std::string& worktree_path() const override { return path_; }
  const std::shared_ptr<watch::ChangeTracker>& tracker() const override { return tracker_; }

  void start(std::shared_ptr<remote::HostServerEntry> entry, std::string host_path) {
    thread_ = std::thread([this, entry = std::move(entry), host_path = std::move(host_path)] {
      remote::watch_remote_worktree(*entry, host_path, *this, keep_watching_, resubscribe_);
    });
    timer_ = std::make_unique<watch::ChangeTrackerTimer>(
        tracker_, kTrackerInterval, false,
        [](const std::string& text) { log::error(kTrackerLogTarget, text); });
  }

  // Subscribes again when the host's watcher stopped with an error; nothing otherwise.
  void resume_after_error() {
    if (stopped_.exchange(false)) resubscribe_ = true;
  }

 private:
  void changed(const rpc::ServerEvent& event) override {
    if (const auto* error = std::get_if<rpc::event::WatchError>(&event)) {
      log::warn(kWatchLogTarget, "the remote watcher stopped: " + error->message);
      stopped_ = true;
      return;
    }
    const auto* change = std::get_if<rpc::event::WatchChanged>(&event);
    if (change == nullptr) return;
    emit_worktree_changed(app_, WorktreeChanged{.worktree_path = path_,
                                                .directories = change->directories,
                                                .everything = change->everything,
                                                .git = change->git});
    try {
      if (auto published = tracker_->refresh(true, change->git)) {
        emit_worktree_changes_changed(app_, *published);
      }
    } catch (const std::exception& e) {
      log::error(kWatchLogTarget,
                 std::string("could not read the worktree's changes: ") + e.what());
    }
  }

  ipc::AppHandle& app_;
  const std::string path_;
  const std::shared_ptr<watch::ChangeTracker> tracker_;
  std::atomic<bool> keep_watching_{true};
  std::atomic<bool> stopped_{false};      // the host's watcher ended with a watchError
  std::atomic<bool> resubscribe_{false};  // asks the stopped subscription to start again
  std::thread thread_;
  std::unique_ptr<watch::ChangeTrackerTimer> timer_;
};

// The change list of an SSH worktree, read on its host; the path is resolved again each time,
// so that a forgotten checkout fails.
watch::WorktreeStatus read_ssh_worktree_status(worktrees::RemoteCheckoutRegistry* remote,
                                               const std::string& path) {
  const worktrees::WorktreeTarget target =
      worktrees::resolve_remote_worktree(remote, path, worktrees::kSshWorktreesUnavailable);
  auto [files, head] = worktrees::run_on_target(target, rpc::operation::Status{});
  return watch::WorktreeStatus{std::move(files), std::move(head)};
}

// Raises the generation and answers its new value; every older tracker is stale from now on.
uint64_t next_generation(watch::WatchCounters& counters) {
  std::lock_guard lock(counters.mutex);
  return ++counters.generation;
}

}  // namespace

std::optional<watch::WorktreeChangesChanged> watch_worktree(
    ipc::AppHandle& app, const workspace::KnownWorktrees& known,
    std::shared_ptr<worktrees::RemoteCheckoutRegistry> remote,
    persistence::WorktreeWatchState& state, const std::optional<std::string>& path) {
  std::unique_lock lock(state.current_watch->mutex);
  auto& current = state.current_watch->watch;
  if (!path) {
    next_generation(*state.watch_counters);
    current.reset();
    return std::nullopt;
  }
  // Resolved first, also for the path already watched: a checkout that went away fails here.
  worktrees::WorktreeTarget target;
  try {
    target = worktrees::resolve_remote_worktree(remote.get(), *path,
                                                worktrees::kSshWorktreesUnavailable);
  } catch (const worktrees::TargetError& e) {
    throw ipc::AppError::background_task(e.what());
  }
  if (current && current->worktree_path() == *path) {
    // Watching the same worktree again revives a subscription the host's watcher ended.
    if (auto* remote_watch = dynamic_cast<RemoteWorktreeWatch*>(current.get())) {
      remote_watch->resume_after_error();
    }
    return std::nullopt;
  }
  if (auto* on_host = std::get_if<worktrees::RemoteWorktree>(&target)) {
    current.reset();
    const uint64_t generation = next_generation(*state.watch_counters);
    auto tracker = std::make_shared<watch::ChangeTracker>(
        *path, [remote, folder = *path] { return read_ssh_worktree_status(remote.get(), folder); },
        [&app](const watch::WorktreeChangesChanged& event) {
          emit_worktree_changes_changed(app, event);
        },
        state.watch_counters, generation);
    auto started = std::make_unique<RemoteWorktreeWatch>(app, *path, tracker);
    started->start(on_host->server, on_host->checkout.path);
    current = std::move(started);
    lock.unlock();
    // Read after the lock is let go: the host's answer may take a while.
    return tracker->refresh(false, false);
  }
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
    const auto* watched = dynamic_cast<const TrackedWatch*>(state.current_watch->watch.get());
    if (watched == nullptr || watched->worktree_path() != path) return;
    tracker = watched->tracker();
  }
  if (auto event = tracker->refresh(true, false)) emit_worktree_changes_changed(app, *event);
}

}  // namespace vesk::desktop::watching
