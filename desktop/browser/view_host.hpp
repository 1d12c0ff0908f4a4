// Where the browser service hands the frames of the pages that are shown.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::desktop::browser {

class ViewHost {
 public:
  virtual ~ViewHost() = default;
  // Width × height BGRA pixels of the page, on the thread "browser-link".
  virtual void show_frame(uint32_t page, std::vector<uint8_t> pixels, uint32_t width,
                          uint32_t height) = 0;
};

}  // namespace vesk::desktop::browser
