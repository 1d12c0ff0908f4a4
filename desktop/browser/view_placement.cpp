#include "desktop/browser/view_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::desktop::browser {
namespace {

double rounded(double value) {
  return std::isnan(value) ? 0 : std::round(value);
}

int32_t saturated(double value) {
  value = rounded(value);
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(value);
}

uint32_t unsigned_saturated(double value) {
  if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

ViewPlacement view_placement(double x, double y, double width, double height, double scale) {
  const double page_width = std::max(rounded(width), 1.0);
  const double page_height = std::max(rounded(height), 1.0);
  return {saturated(x * scale),           saturated(y * scale),
          saturated(page_width * scale),  saturated(page_height * scale),
          unsigned_saturated(page_width), unsigned_saturated(page_height)};
}

}  // namespace vesk::desktop::browser
