#include "desktop/orchestration/orchestration_clock.hpp"

#include <thread>

namespace vesk::desktop::orchestration {

int64_t SystemClock::unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : seconds;
}

OrchestrationClock::Duration SystemClock::steady_now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void SystemClock::sleep_for(Duration duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace vesk::desktop::orchestration
