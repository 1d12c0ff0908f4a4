// The current system time in whole seconds since the Unix epoch, as the app database stores it:
// 0 when the clock reads before the epoch.
#pragma once

#include <chrono>
#include <cstdint>

namespace vesk::desktop::persistence {

inline int64_t unix_seconds_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return seconds < 0 ? 0 : static_cast<int64_t>(seconds);
}

}  // namespace vesk::desktop::persistence
