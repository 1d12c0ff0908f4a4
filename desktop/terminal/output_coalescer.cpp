#include "desktop/terminal/output_coalescer.hpp"

#include <utility>

namespace vesk::desktop::terminal {

bool OutputQueue::push(std::string piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return pieces_.size() < kOutputQueuePieces || abandoned_; });
  if (abandoned_) return false;
  pieces_.push_back(std::move(piece));
  changed_.notify_all();
  return true;
}

void OutputQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

void OutputQueue::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  pieces_.clear();
  changed_.notify_all();
}

std::optional<std::string> OutputQueue::take(std::unique_lock<std::mutex>&) {
  if (pieces_.empty()) return std::nullopt;
  std::string piece = std::move(pieces_.front());
  pieces_.pop_front();
  changed_.notify_all();
  return piece;
}

std::optional<std::string> OutputQueue::pop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !pieces_.empty() || closed_; });
  return take(lock);
}

std::optional<std::string> OutputQueue::pop_until(Clock::time_point deadline, bool& ended) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return !pieces_.empty() || closed_; });
  ended = pieces_.empty() && closed_;
  return take(lock);
}

std::optional<std::string> OutputQueue::try_pop(bool& ended) {
  std::unique_lock lock(mutex_);
  ended = pieces_.empty() && closed_;
  return take(lock);
}

namespace {

bool is_screen(const std::string& piece) {
  return !piece.empty() && piece.front() == kScreenPiece;
}

}  // namespace

void coalesce_output(OutputQueue& queue, const std::function<void(std::string)>& emit,
                     const std::function<void(std::string)>& emit_screen) {
  using Clock = OutputQueue::Clock;
  std::optional<Clock::time_point> last_emit;
  unsigned burst = 0;
  // A screen taken while gathering: it goes right after the batch.
  std::optional<std::string> screen;
  const auto send_screen = [&](std::string piece) {
    piece.erase(0, 1);
    (emit_screen ? emit_screen : emit)(std::move(piece));
  };
  for (;;) {
    std::optional<std::string> first = queue.pop();
    if (!first) return;
    if (is_screen(*first)) {
      send_screen(std::move(*first));
      last_emit = Clock::now();
      continue;
    }
    const auto arrived = Clock::now();
    burst = (last_emit && arrived - *last_emit < kBurstGap) ? burst + 1 : 0;
    std::string batch = std::move(*first);
    bool ended = false;
    // Appends a piece; false when it was a screen, which ends the batch.
    const auto add = [&](std::string piece) {
      if (is_screen(piece)) {
        screen = std::move(piece);
        return false;
      }
      batch += piece;
      return true;
    };
    // Takes what already waits, up to the batch size.
    const auto drain = [&] {
      while (batch.size() < kBatchBytes && !screen) {
        std::optional<std::string> piece = queue.try_pop(ended);
        if (!piece || !add(std::move(*piece))) break;
      }
    };
    if (batch.size() < kBatchBytes) {
      if (burst < 2) {
        drain();
      } else {
        const auto deadline = *last_emit + kBurstDelay;
        while (batch.size() < kBatchBytes && !ended && !screen && Clock::now() < deadline) {
          std::optional<std::string> piece = queue.pop_until(deadline, ended);
          if (!piece || !add(std::move(*piece))) break;
        }
        if (!ended && batch.size() < kBatchBytes) drain();
      }
    }
    emit(std::move(batch));
    if (screen) send_screen(*std::exchange(screen, std::nullopt));
    last_emit = Clock::now();
    if (ended) return;
  }
}

}  // namespace vesk::desktop::terminal
