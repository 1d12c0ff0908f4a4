#include "server/host/watch_subscription.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "core/watch/worktree_watcher.hpp"
#include "server/host/checkout_error.hpp"
#include "server/host/checkout_inspection.hpp"

namespace vesk::server::host {
namespace {

constexpr auto kForwardWait = std::chrono::milliseconds(100);

// Finished bursts, from the watcher's thread to the subscription's.
struct Bursts {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<core::watch::WorktreeWatchReport> reports;
};

rpc::ServerEvent changed_event(core::watch::WorktreeWatchReport report) {
  return rpc::event::WatchChanged{std::move(report.directories), report.everything, report.git};
}

}  // namespace

void run_worktree_watcher(std::string_view path, const WatchEventSink& send,
                          const WatchStopCheck& stopped) {
  rpc::RemoteCheckout checkout;
  try {
    checkout = inspect_checkout(path);
  } catch (const CheckoutError& error) {
    send(rpc::event::WatchError{error.message()});
    return;
  }

  auto bursts = std::make_shared<Bursts>();
  std::optional<core::watch::WatchHandle> watcher;
  try {
    watcher.emplace(core::watch::start_worktree_watcher(
        checkout.path, checkout.path, [bursts](const core::watch::WorktreeWatchReport& report) {
          std::lock_guard lock(bursts->mutex);
          bursts->reports.push_back(report);
          bursts->ready.notify_one();
        }));
  } catch (const core::watch::WatchError& error) {
    send(
        rpc::event::WatchError{error.kind() == core::watch::WatchError::Kind::TooManyFolders
                                   ? std::string("the worktree has too many folders to watch")
                                   : std::string("the system refused the watch: ") + error.what()});
    return;
  }

  while (!stopped()) {
    // Looked at before taking the bursts, so that the last one the watcher finished is sent.
    const bool watcher_ended = !watcher->running();
    std::deque<core::watch::WorktreeWatchReport> ready;
    {
      std::unique_lock lock(bursts->mutex);
      bursts->ready.wait_for(lock, kForwardWait, [&] { return !bursts->reports.empty(); });
      ready.swap(bursts->reports);
    }
    bool sent = true;
    for (auto& report : ready) {
      if (stopped() || !(sent = send(changed_event(std::move(report))))) break;
    }
    if (!sent || watcher_ended) break;
  }
  watcher->stop();
}

}  // namespace vesk::server::host
