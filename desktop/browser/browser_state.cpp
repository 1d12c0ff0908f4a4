#include "desktop/browser/browser_state.hpp"

#include <deque>
#include <functional>
#include <mutex>

namespace vesk::desktop::browser {

BrowserState describe_page(BrowserStatus status, const std::optional<std::string>& service_error,
                           std::optional<uint32_t> page, const PageFacts* facts) {
  BrowserState state;
  state.status = status;
  state.page = page;
  state.error = service_error;
  if (!page || facts == nullptr) return state;
  state.url = facts->url;
  state.title = facts->title;
  state.loading = facts->loading;
  state.can_go_back = facts->can_go_back;
  state.can_go_forward = facts->can_go_forward;
  state.detached = facts->detached;
  state.crashed = facts->crashed;
  if (!state.error) state.error = facts->load_error;
  return state;
}

// Events waiting to be sent, and whether a pool task is sending them now. Shared with that task,
// so that it may outlive the sink.
struct AppBrowserEventSink::Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> sends;
  bool draining = false;

  void drain() {
    for (;;) {
      std::function<void()> send;
      {
        std::lock_guard lock(mutex);
        if (sends.empty()) {
          draining = false;
          return;
        }
        send = std::move(sends.front());
        sends.pop_front();
      }
      send();
    }
  }

  // The pool refused or cancelled the task (the program ends): what waits is dropped.
  void abandon() {
    std::lock_guard lock(mutex);
    sends.clear();
    draining = false;
  }
};

AppBrowserEventSink::AppBrowserEventSink(ipc::AppHandle& app)
    : app_(app), queue_(std::make_shared<Queue>()) {}

template <class Payload>
void AppBrowserEventSink::enqueue(Payload payload) {
  ipc::AppHandle* app = &app_;
  bool start = false;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->sends.emplace_back([app, payload = std::move(payload)] {
      try {
        ipc::emit(*app, payload);
      } catch (const std::exception&) {
        // No registry or window any more: the state can be read again through the commands.
      }
    });
    start = !queue_->draining;
    queue_->draining = true;
  }
  if (!start) return;
  // Spawned outside the queue's lock: a pool that is shut down cancels the task at once.
  app_.pool().spawn([queue = queue_] { queue->drain(); },
                    [queue = queue_](const std::string&) { queue->abandon(); });
}

void AppBrowserEventSink::state_changed(const BrowserState& state) {
  enqueue(BrowserStateChanged{state});
}

void AppBrowserEventSink::pages_changed(const std::vector<BrowserPageInfo>& pages) {
  enqueue(BrowserPagesChanged{pages});
}

void AppBrowserEventSink::thumbnail_changed(uint32_t page, const std::string& png) {
  enqueue(BrowserThumbnailChanged{page, png});
}

void AppBrowserEventSink::agent_released() {
  enqueue(BrowserAgentReleased{});
}

void AppBrowserEventSink::control_changed(uint32_t page, Holder holder) {
  enqueue(BrowserControlChanged{page, holder});
}

void declare_browser_events(ipc::EventRegistry& registry) {
  registry.record<BrowserStateChanged>();
  registry.record<BrowserPagesChanged>();
  registry.record<BrowserThumbnailChanged>();
  registry.record<BrowserAgentReleased>();
  registry.record<BrowserControlChanged>();
}

}  // namespace vesk::desktop::browser
