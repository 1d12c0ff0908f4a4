#include "desktop/browser/view_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk::desktop::browser {
namespace {

TEST(ViewPlacement, RoundsHalvesAwayFromZeroAndKeepsAPixelAtLeast) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    double x, y, width, height, scale;
    ViewPlacement want;
  } cases[] = {
      {100, 50, 800, 500, 1, {100, 50, 800, 500, 800, 500}},
      {0, 0, 0.3, 0, 1, {0, 0, 1, 1, 1, 1}},
      {0, 0, 0.2, 0.2, 2, {0, 0, 2, 2, 1, 1}},
      {10.5, -10.5, 10, 10, 1.5, {16, -16, 15, 15, 10, 10}},
      {0, 0, 99.5, 99.4, 1, {0, 0, 100, 99, 100, 99}},
      {std::nan(""), 1e12, std::nan(""), 1e12, 1, {0, kMax, 1, kMax, 1, 4294967295u}},
      {-1e12, 0, 10, 10, 1, {kMin, 0, 10, 10, 10, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view_placement(c.x, c.y, c.width, c.height, c.scale), c.want)
        << c.x << " " << c.y << " " << c.width << " " << c.height << " @" << c.scale;
  }
}

}  // namespace
}  // namespace vesk::desktop::browser
