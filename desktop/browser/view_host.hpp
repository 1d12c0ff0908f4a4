// Where the browser service hands the frames of the pages that are shown, and asks for the
// agent's pointer to be drawn again.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::desktop::browser {

class ViewHost {
 public:
  virtual ~ViewHost() = default;
  // Width × height BGRA pixels of the page, on the thread "browser-link" with the service's state
  // lock held: never after the page's `drop_frame`.
  virtual void show_frame(uint32_t page, std::vector<uint8_t> pixels, uint32_t width,
                          uint32_t height) = 0;
  // Every view repaints soon, animating while its page shows an agent's pointer; any thread.
  virtual void redraw_views() {}
  // The page closed: its last frame goes. Any thread, the service's state lock may be held.
  virtual void drop_frame(uint32_t page) { (void)page; }
  // The link to the host ended: every page's last frame goes. As `drop_frame`.
  virtual void drop_frames() {}
};

}  // namespace vesk::desktop::browser
