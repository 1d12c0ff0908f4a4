// The clock of the orchestration's waits and polls: the wall time its records carry, a steady
// time for deadlines, and sleeping. The program uses the system's; tests step a clock of their own.
#pragma once

#include <chrono>
#include <cstdint>

namespace vesk::desktop::orchestration {

class OrchestrationClock {
 public:
  using Duration = std::chrono::milliseconds;
  virtual ~OrchestrationClock() = default;
  // Whole seconds since the Unix epoch; 0 before it.
  virtual int64_t unix_seconds() = 0;
  // A monotonic time for deadlines.
  virtual Duration steady_now() = 0;
  virtual void sleep_for(Duration duration) = 0;
};

class SystemClock : public OrchestrationClock {
 public:
  int64_t unix_seconds() override;
  Duration steady_now() override;
  void sleep_for(Duration duration) override;
};

}  // namespace vesk::desktop::orchestration
