// Where a page view goes for a placement rectangle in device-independent pixels of its window:
// the device rectangle of the view and the page size it asks of the host.
#pragma once

#include <cstdint>

namespace vesk::desktop::browser {

struct ViewPlacement {
  int32_t x = 0, y = 0, width = 0, height = 0;  // device pixels
  uint32_t page_width = 1, page_height = 1;     // device-independent pixels, at least 1
  bool operator==(const ViewPlacement&) const = default;
};

// R(v) is v rounded half away from zero, saturated to 32 bits (not a number: 0). The view sits at
// R(x·s), R(y·s), R(max(R(width), 1)·s) wide and R(max(R(height), 1)·s) high; the page is
// max(R(width), 1) by max(R(height), 1).
ViewPlacement view_placement(double x, double y, double width, double height, double scale);

}  // namespace vesk::desktop::browser
