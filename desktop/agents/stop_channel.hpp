// A one-way stop signal between a holder and a worker thread. The holder's StopSender stops the
// worker by `stop()` or by being dropped; the worker waits on its StopReceiver with a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace vesk::desktop::agents {

class StopReceiver;

class StopSender {
 public:
  StopSender(StopSender&&) noexcept = default;
  StopSender& operator=(StopSender&& other) noexcept {
    if (this != &other) {
      stop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~StopSender() { stop(); }

  void stop() {
    if (!state_) return;
    {
      std::lock_guard<std::mutex> held(state_->mutex);
      state_->stopped = true;
    }
    state_->changed.notify_all();
  }

 private:
  friend std::pair<StopSender, StopReceiver> make_stop_channel();
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
  };
  explicit StopSender(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
  friend class StopReceiver;
};

class StopReceiver {
 public:
  // True once stopped; waits at most `limit` for it.
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> held(state_->mutex);
    return state_->changed.wait_for(held, limit, [&] { return state_->stopped; });
  }
  bool stopped() { return wait_for(std::chrono::milliseconds(0)); }

 private:
  friend std::pair<StopSender, StopReceiver> make_stop_channel();
  explicit StopReceiver(std::shared_ptr<StopSender::State> state) : state_(std::move(state)) {}
  std::shared_ptr<StopSender::State> state_;
};

inline std::pair<StopSender, StopReceiver> make_stop_channel() {
  auto state = std::make_shared<StopSender::State>();
  return {StopSender(state), StopReceiver(state)};
}

}  // namespace vesk::desktop::agents
