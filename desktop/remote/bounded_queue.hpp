// A bounded queue between threads that can be closed from either side: senders offer without
// waiting (or wait for room, for a reader thread that must pace itself, or wait for room until a
// deadline), the receiver waits with a deadline. Closing wakes everyone; items already queued can
// still be taken.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace vesk::desktop::remote {

enum class Offer { Accepted, Full, Closed };

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

  Offer try_push(T item) {
    std::lock_guard guard(mutex_);
    if (closed_) return Offer::Closed;
    if (items_.size() >= capacity_) return Offer::Full;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return Offer::Accepted;
  }

  // Waits for room; false when the queue was closed first.
  bool push(T item) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }

  // Waits for room until `deadline`: Full when it passed first. `item` is moved from only when
  // Accepted, so a caller may offer it again.
  Offer push_until(T& item, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return Offer::Closed;
    if (items_.size() >= capacity_) return Offer::Full;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return Offer::Accepted;
  }

  // The next item, waiting until `deadline`. `closed` tells a closed, drained queue from a
  // deadline that passed.
  std::optional<T> pop_until(std::chrono::steady_clock::time_point deadline,
                             bool* closed = nullptr) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return closed_ || !items_.empty(); });
    if (closed != nullptr) *closed = items_.empty() && closed_;
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return item;
  }

  // Waits without a deadline; none once the queue is closed and drained.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return item;
  }

  void close() {
    std::lock_guard guard(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  bool closed() const {
    std::lock_guard guard(mutex_);
    return closed_;
  }

  // Closed with nothing left to take.
  bool drained() const {
    std::lock_guard guard(mutex_);
    return closed_ && items_.empty();
  }

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace vesk::desktop::remote
