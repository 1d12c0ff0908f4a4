#include "desktop/watching/watch_state.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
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

// Lets the threads of a dropped watch, which the drop does not wait for (one may be inside a read
// on a host), send nothing once the drop has returned: each event goes out under the gate's lock
// while the gate is open.
class EmitGate {
 public:
  template <class Send>
  void pass(Send&& send) {
    std::lock_guard lock(mutex_);
    if (open_) send();
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  bool open_ = true;
};

// The tracker's announcements, through the watch's gate.
watch::ChangeTracker::Emitter gated_emitter(ipc::AppHandle& app, std::shared_ptr<EmitGate> gate) {
  return [&app, gate = std::move(gate)](const watch::WorktreeChangesChanged& event) {
    gate->pass([&] { emit_worktree_changes_changed(app, event); });
  };
}

// A watch whose change list a tracker reads.
class TrackedWatch : public persistence::WorktreeWatch {
 public:
  virtual const std::shared_ptr<watch::ChangeTracker>& tracker() const = 0;
};

// The watch of one local worktree: its tracker, the watcher (none when it could not start) and
// the timer. Destroying it stops the watcher first, then the timer.
class LocalWorktreeWatch final : public TrackedWatch {
 public:
  LocalWorktreeWatch(std::string path, std::shared_ptr<watch::ChangeTracker> tracker,
                     std::shared_ptr<EmitGate> gate)
      : path_(std::move(path)), tracker_(std::move(tracker)), gate_(std::move(gate)) {}
  ~LocalWorktreeWatch() override {
    watcher_.reset();
    timer_.reset();
    gate_->close();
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
  const std::shared_ptr<EmitGate> gate_;
  std::optional<watch::WatchHandle> watcher_;
  std::unique_ptr<watch::ChangeTrackerTimer> timer_;
};

// The remote subscription's side of an SSH watch, shared with its thread: a dropped watch lets the
// thread end within its next receive wait instead of waiting for it.
class RemoteSubscription final : public remote::WorktreeChangeSink {
 public:
  RemoteSubscription(ipc::AppHandle& app, std::string path,
                     std::shared_ptr<watch::ChangeTracker> tracker, std::shared_ptr<EmitGate> gate)
      : app_(app), path_(std::move(path)), tracker_(std::move(tracker)), gate_(std::move(gate)) {}

  std::atomic<bool> keep_watching{true};

 private:
  void changed(const rpc::ServerEvent& event) override {
    if (const auto* error = std::get_if<rpc::event::WatchError>(&event)) {
      // The subscription ends here; the tracker goes on re-reading every 30 seconds.
      log::warn(kWatchLogTarget, "the remote watcher stopped: " + error->message);
      return;
    }
    const auto* change = std::get_if<rpc::event::WatchChanged>(&event);
    if (change == nullptr) return;
    gate_->pass([&] {
      emit_worktree_changed(app_, WorktreeChanged{.worktree_path = path_,
                                                  .directories = change->directories,
                                                  .everything = change->everything,
                                                  .git = change->git});
    });
    try {
      if (auto published = tracker_->refresh(true, change->git)) {
        gate_->pass([&] { emit_worktree_changes_changed(app_, *published); });
      }
    } catch (const std::exception& e) {
      log::error(kWatchLogTarget,
                 std::string("could not read the worktree's changes: ") + e.what());
    }
  }

  ipc::AppHandle& app_;
  const std::string path_;
  const std::shared_ptr<watch::ChangeTracker> tracker_;
  const std::shared_ptr<EmitGate> gate_;
};

// The watch of one SSH worktree: the host's server reports its changes on a subscription that a
// thread of its own keeps (reconnecting after a lost link), and the tracker re-reads the change
// list on the host every 30 seconds. Dropping it waits for neither: both end on their own, and
// send nothing once the drop has returned.
class RemoteWorktreeWatch final : public TrackedWatch {
 public:
  RemoteWorktreeWatch(ipc::AppHandle& app, std::string path,
                      std::shared_ptr<watch::ChangeTracker> tracker, std::shared_ptr<EmitGate> gate)
      : path_(path),
        tracker_(tracker),
        gate_(gate),
        subscription_(std::make_shared<RemoteSubscription>(app, std::move(path), std::move(tracker),
                                                           std::move(gate))) {}
  ~RemoteWorktreeWatch() override {
    subscription_->keep_watching = false;
    timer_.reset();
    gate_->close();
  }

  const std::string& worktree_path() const override { return path_; }
  const std::shared_ptr<watch::ChangeTracker>& tracker() const override { return tracker_; }

  void start(std::shared_ptr<remote::HostServerEntry> entry, std::string host_path) {
    std::thread([subscription = subscription_, entry = std::move(entry),
                 host_path = std::move(host_path)] {
      remote::watch_remote_worktree(*entry, host_path, *subscription, subscription->keep_watching);
    }).detach();
    timer_ = std::make_unique<watch::ChangeTrackerTimer>(
        tracker_, kTrackerInterval, false,
        [](const std::string& text) { log::error(kTrackerLogTarget, text); });
  }

 private:
  const std::string path_;
  const std::shared_ptr<watch::ChangeTracker> tracker_;
  const std::shared_ptr<EmitGate> gate_;
  const std::shared_ptr<RemoteSubscription> subscription_;
  std::unique_ptr<watch::ChangeTrackerTimer> timer_;
};

// The change list of an SSH worktree, read on its host; the path is resolved again each time,
// so that a forgotten checkout fails, with the words a command gives that failure.
watch::WorktreeStatus read_ssh_worktree_status(worktrees::RemoteCheckoutRegistry* remote,
                                               const std::string& path) {
  worktrees::WorktreeTarget target;
  try {
    target = worktrees::resolve_remote_worktree(remote, path, worktrees::kSshWorktreesUnavailable);
  } catch (const worktrees::TargetError& e) {
    throw ipc::AppError::background_task(core::error_message(e));
  }
  if (std::holds_alternative<worktrees::LocalWorktree>(target)) {
    throw ipc::AppError::worktree_not_found(path);
  }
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
    ipc::AppHandle& app, workspace::WorkspaceService& workspace,
    persistence::WorktreeWatchState& state, const std::optional<std::string>& path) {
  const std::shared_ptr<worktrees::RemoteCheckoutRegistry> remote = workspace.remote_checkouts;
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
    throw ipc::AppError::background_task(core::error_message(e));
  }
  // The path already watched changes nothing, also when the host's watcher has stopped.
  if (current && current->worktree_path() == *path) return std::nullopt;
  if (auto* on_host = std::get_if<worktrees::RemoteWorktree>(&target)) {
    current.reset();
    const uint64_t generation = next_generation(*state.watch_counters);
    auto gate = std::make_shared<EmitGate>();
    auto tracker = std::make_shared<watch::ChangeTracker>(
        *path, [remote, folder = *path] { return read_ssh_worktree_status(remote.get(), folder); },
        gated_emitter(app, gate), state.watch_counters, generation);
    auto started = std::make_unique<RemoteWorktreeWatch>(app, *path, tracker, gate);
    started->start(on_host->server, on_host->checkout.path);
    current = std::move(started);
    lock.unlock();
    // Read after the lock is let go: the host's answer may take a while.
    return tracker->refresh(false, false);
  }
  worktrees::find_known_worktree(workspace, *path);

  current.reset();
  const uint64_t generation = next_generation(*state.watch_counters);
  auto gate = std::make_shared<EmitGate>();
  auto tracker = std::make_shared<watch::ChangeTracker>(
      *path, [folder = *path] { return watch::read_worktree_status(folder); },
      gated_emitter(app, gate), state.watch_counters, generation);
  auto started = std::make_unique<LocalWorktreeWatch>(*path, tracker, gate);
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
