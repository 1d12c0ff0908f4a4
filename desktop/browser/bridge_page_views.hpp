// The page views of the windowless program, drawn by the front end's pages themselves. A page
// (window label) asks for its view's frames with a channel; while its view is placed on a page,
// the newest frame of that page goes to the channel as one binary message (page, width, height as
// u32 little-endian, then a JPEG of the pixels, the agent's pointer drawn in), only the newest
// while the page is behind in reading, and again about 20 times a second while an agent's pointer
// moves on it. The page's mouse, wheel, keys and typed text come back as `PageViewEvent`s and go
// to the page as the window's own view sends them.
//
// Windows themselves are the label table's: no page gets a window of its own here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json/bindings.hpp"
#include "desktop/browser/browser_windows.hpp"
#include "desktop/browser/page_view_events.hpp"
#include "desktop/browser/view_host.hpp"
#include "desktop/ipc/call.hpp"

namespace vesk::desktop::browser {

class BridgePageViews : public LabelTableWindows, public ViewHost {
 public:
  explicit BridgePageViews(std::optional<std::string> refusal = std::nullopt);
  ~BridgePageViews() override;

  void place_view(const std::string& label, uint32_t page, ViewRect rect) override;
  void hide_view(const std::string& label) override;

  void show_frame(uint32_t page, std::vector<uint8_t> pixels, uint32_t width,
                  uint32_t height) override;
  void redraw_views() override;
  void drop_frame(uint32_t page) override;
  void drop_frames() override;

  // The frames of the view of `label` go to `sink` from now on (a page loaded again replaces its
  // earlier channel).
  void stream_frames(const std::string& label, std::shared_ptr<ipc::ChannelSink> sink);
  // The person's input on the view of `label`; nothing while it shows no page.
  void send_input(const std::string& label, const PageViewEvent& event);

  struct Frame {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
  };

 private:
  struct Stream;
  void pump(Stream& stream);
  std::shared_ptr<const Frame> frame_of_locked(const Stream& stream) const;
  void wake_page_locked(uint32_t page);

  std::mutex lock_;  // never held while the label table's lock or the service's is taken
  std::map<uint32_t, std::shared_ptr<const Frame>> frames_;  // the newest of each open page
  std::map<std::string, std::shared_ptr<Stream>> streams_;
  std::map<std::string, uint32_t> placed_;  // label -> page, while the view is placed
  std::map<std::string, PageViewInputState> inputs_;
};

// The binary message of a frame: page, width and height (u32 little-endian), then the JPEG.
std::string frame_message(uint32_t page, uint32_t width, uint32_t height, std::string_view jpeg);

// One frame as the view's channel carries it: a binary body, never JSON.
struct PageFrameBytes {
  std::string bytes;
};

}  // namespace vesk::desktop::browser

// The page receives each frame as raw bytes, one binary body.
template <>
struct vesk::core::json::TypeDescription<vesk::desktop::browser::PageFrameBytes> {
  static TypeDesc of(TypeCollection&) { return TypeDesc::raw_bytes(); }
};
