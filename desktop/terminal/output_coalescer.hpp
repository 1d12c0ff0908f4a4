// Gathers a session's output pieces into fewer, larger batches.
//
// A reader puts whole-UTF-8 pieces into a bounded queue (256 pieces; the reader waits while it is
// full, so output waits in the pseudo-terminal rather than in memory). The coalescer sends a piece
// after a quiet spell at once, with whatever is already queued; from the third piece in a row that
// arrives less than 8 ms after the previous batch on, it gathers until 4 ms after that batch; a
// batch of 64 KiB or more goes at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vesk::desktop::terminal {

inline constexpr size_t kOutputQueuePieces = 256;
inline constexpr size_t kBatchBytes = 65536;
inline constexpr auto kBurstGap = std::chrono::milliseconds(8);
inline constexpr auto kBurstDelay = std::chrono::milliseconds(4);

class OutputQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // Waits while the queue is full; false when the consumer is gone.
  bool push(std::string piece);
  // The reader's end: the consumer sees the end once the queue is empty.
  void close();
  // The consumer's end: later pushes fail.
  void abandon();

  // The next piece, waiting without limit; none at the end.
  std::optional<std::string> pop();
  // The next piece until `deadline`; none when the time ran out or at the end (`ended` says).
  std::optional<std::string> pop_until(Clock::time_point deadline, bool& ended);
  // A piece already waiting, if any.
  std::optional<std::string> try_pop(bool& ended);

 private:
  std::optional<std::string> take(std::unique_lock<std::mutex>& lock);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pieces_;
  bool closed_ = false;
  bool abandoned_ = false;
};

// Marks a piece that holds a whole screen; decoded text never holds this byte. A screen is never
// joined to other pieces.
inline constexpr char kScreenPiece = '\xFF';

// Runs until the queue ends, calling `emit` with each batch in order, and `emit_screen` with each
// screen (without its mark) where it stands between them.
void coalesce_output(OutputQueue& queue, const std::function<void(std::string)>& emit,
                     const std::function<void(std::string)>& emit_screen = {});

}  // namespace vesk::desktop::terminal
