// A point in time as whole seconds since 1970-01-01 00:00 UTC: an unsigned 32-bit number that
// travels in JSON as the bare number (for example a commit's timestamp).
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>

#include "core/json/json.hpp"

namespace vesk::core::fs {

struct UnixSecs {
  uint32_t secs = 0;
  auto operator<=>(const UnixSecs&) const = default;
};
// clang-format off
VESK_JSON_RECORD(UnixSecs, .module("vesk_core::unix_secs").unnamed().transparent().fields(VESK_FIELD(secs)))
// clang-format on

// The system clock in whole seconds since the Unix epoch; a clock before 1970 counts as 0.
inline int64_t unix_seconds_now() {
  const int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  return secs < 0 ? 0 : secs;
}

// Now, clamped to the 32-bit range.
inline UnixSecs unix_secs_now() {
  const int64_t secs = unix_seconds_now();
  if (secs > static_cast<int64_t>(UINT32_MAX)) return {UINT32_MAX};
  return {static_cast<uint32_t>(secs)};
}

}  // namespace vesk::core::fs
