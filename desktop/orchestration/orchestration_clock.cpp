#include "desktop/orchestration/orchestration_clock.hpp"

#include <thread>

#include "core/fs/unix_secs.hpp"

namespace vesk::desktop::orchestration {

int64_t SystemClock::unix_seconds() {
  return core::fs::unix_seconds_now();
}

OrchestrationClock::Duration SystemClock::steady_now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void SystemClock::sleep_for(Duration duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace vesk::desktop::orchestration
