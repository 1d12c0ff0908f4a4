// A first-in first-out channel between threads, unbounded unless made with a capacity: then a
// send waits while the channel is full. The receiver learns when every sender is gone
// (disconnected); senders learn when the receiver is gone.
#pragma once

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vesk::pty_daemon {

template <class T>
class ChannelState {
 public:
  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable room;  // a bounded channel has room again, or its receiver is gone
  std::deque<T> items;
  size_t capacity = 0;  // 0: unbounded
  int senders = 0;
  bool receiver_gone = false;
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(const Sender&) = delete;
  Sender& operator=(Sender&&) = delete;
  ~Sender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->ready.notify_all();
  }

  // False (and the item dropped) when the receiver is gone. Waits while a bounded channel is full.
  bool send(T item) {
    std::unique_lock lock(state_->mutex);
    if (state_->capacity != 0) {
      state_->room.wait(lock, [&] {
        return state_->receiver_gone || state_->items.size() < state_->capacity;
      });
    }
    if (state_->receiver_gone) return false;
    state_->items.push_back(std::move(item));
    state_->ready.notify_one();
    return true;
  }

 private:
  std::shared_ptr<ChannelState<T>> state_;
};

enum class RecvStatus { Item, TimedOut, Disconnected };

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->items.clear();
    state_->room.notify_all();
  }

  // The next item, waiting without limit; none once every sender is gone and all was taken.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
    return take(lock);
  }

  // The next item within `timeout`.
  RecvStatus recv_for(std::chrono::milliseconds timeout, T& out) {
    std::unique_lock lock(state_->mutex);
    const bool ready = state_->ready.wait_for(
        lock, timeout, [&] { return !state_->items.empty() || state_->senders == 0; });
    if (!ready) return RecvStatus::TimedOut;
    auto item = take(lock);
    if (!item) return RecvStatus::Disconnected;
    out = std::move(*item);
    return RecvStatus::Item;
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->items.empty()) return std::nullopt;
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    state_->room.notify_one();
    return item;
  }
  std::shared_ptr<ChannelState<T>> state_;
};

// `capacity` 0 makes an unbounded channel.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity = 0) {
  auto state = std::make_shared<ChannelState<T>>();
  state->capacity = capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace vesk::pty_daemon
