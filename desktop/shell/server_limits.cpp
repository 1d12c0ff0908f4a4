#include "desktop/shell/server_limits.hpp"

#include <cstdint>

namespace vesk::desktop::shell {

ServerLimits ServerLimits::unbounded() {
  ServerLimits limits;
  limits.calls_in_flight = SIZE_MAX;
  limits.unsent_bytes = SIZE_MAX;
  return limits;
}

}  // namespace vesk::desktop::shell
