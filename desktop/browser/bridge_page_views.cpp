#include "desktop/browser/bridge_page_views.hpp"

#include <pthread.h>

#include <chrono>

#include "desktop/browser/browser_service.hpp"
#include "desktop/browser/frame_jpeg.hpp"
#include "desktop/browser/overlay_renderer.hpp"

namespace vesk::desktop::browser {
namespace {

constexpr int kJpegQuality = 85;
// How often a view is drawn again while an agent's pointer moves on it.
constexpr auto kPointerInterval = std::chrono::milliseconds(50);

void put_u32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((value >> shift) & 0xff));
}

}  // namespace

struct BridgePageViews::Stream {
  std::string label;
  std::shared_ptr<ipc::ChannelSink> sink;
  SharedPointerSlot pointer;  // of the page placed in the view
  bool due = false;           // a frame to send
  bool stop = false;
  std::condition_variable wake;
  std::thread thread;
};

std::string frame_message(uint32_t page, uint32_t width, uint32_t height, std::string_view jpeg) {
  std::string out;
  out.reserve(12 + jpeg.size());
  put_u32(out, page);
  put_u32(out, width);
  put_u32(out, height);
  out.append(jpeg);
  return out;
}

BridgePageViews::BridgePageViews(std::optional<std::string> refusal)
    : LabelTableWindows(std::weak_ptr<BrowserService>(), std::move(refusal)) {}

BridgePageViews::~BridgePageViews() {
  std::map<std::string, std::shared_ptr<Stream>> streams;
  {
    std::lock_guard guard(lock_);
    streams.swap(streams_);
    for (auto& [label, stream] : streams) {
      stream->stop = true;
      stream->wake.notify_all();
    }
  }
  for (auto& [label, stream] : streams) stream->thread.join();
}

void BridgePageViews::place_view(const std::string& label, uint32_t page, ViewRect rect) {
  LabelTableWindows::place_view(label, page, rect);
  SharedPointerSlot pointer = pointer_of(label);
  std::lock_guard guard(lock_);
  placed_[label] = page;
  if (auto found = streams_.find(label); found != streams_.end()) {
    found->second->pointer = std::move(pointer);
    found->second->due = true;
    found->second->wake.notify_all();
  }
}

void BridgePageViews::hide_view(const std::string& label) {
  LabelTableWindows::hide_view(label);
  std::lock_guard guard(lock_);
  placed_.erase(label);
  inputs_.erase(label);
}

void BridgePageViews::show_frame(uint32_t page, std::vector<uint8_t> pixels, uint32_t width,
                                 uint32_t height) {
  auto frame = std::make_shared<const Frame>(Frame{std::move(pixels), width, height});
  std::lock_guard guard(lock_);
  frames_[page] = std::move(frame);
  wake_page_locked(page);
}

void BridgePageViews::redraw_views() {
  std::lock_guard guard(lock_);
  for (auto& [label, stream] : streams_) {
    stream->due = true;
    stream->wake.notify_all();
  }
}

void BridgePageViews::drop_frame(uint32_t page) {
  std::lock_guard guard(lock_);
  frames_.erase(page);
}

void BridgePageViews::drop_frames() {
  std::lock_guard guard(lock_);
  frames_.clear();
}

void BridgePageViews::stream_frames(const std::string& label,
                                    std::shared_ptr<ipc::ChannelSink> sink) {
  auto stream = std::make_shared<Stream>();
  stream->label = label;
  stream->sink = std::move(sink);
  stream->pointer = pointer_of(label);
  std::shared_ptr<Stream> replaced;
  {
    std::lock_guard guard(lock_);
    stream->due = true;
    auto& slot = streams_[label];
    replaced = std::exchange(slot, stream);
    if (replaced) {
      replaced->stop = true;
      replaced->wake.notify_all();
    }
    stream->thread = std::thread([this, stream = stream.get()] { pump(*stream); });
  }
  if (replaced) replaced->thread.join();
}

void BridgePageViews::send_input(const std::string& label, const PageViewEvent& event) {
  std::vector<ViewInput> inputs;
  uint32_t page = 0;
  {
    std::lock_guard guard(lock_);
    auto placed = placed_.find(label);
    if (placed == placed_.end()) return;
    page = placed->second;
    inputs = page_view_input(event, inputs_[label]);
  }
  auto browser = service();
  if (!browser) return;
  for (const ViewInput& input : inputs) {
    try {
      browser->send_input(page, page_command(input));
    } catch (const std::exception&) {
      return;  // input for a page that went, or a host that is not running, is dropped
    }
  }
}

std::shared_ptr<const BridgePageViews::Frame> BridgePageViews::frame_of_locked(
    const Stream& stream) const {
  auto placed = placed_.find(stream.label);
  if (placed == placed_.end()) return nullptr;
  auto frame = frames_.find(placed->second);
  return frame == frames_.end() ? nullptr : frame->second;
}

void BridgePageViews::wake_page_locked(uint32_t page) {
  for (auto& [label, stream] : streams_) {
    auto placed = placed_.find(label);
    if (placed == placed_.end() || placed->second != page) continue;
    stream->due = true;
    stream->wake.notify_all();
  }
}

void BridgePageViews::pump(Stream& stream) {
  ::pthread_setname_np(::pthread_self(), "browser-frames");
  std::unique_lock lock(lock_);
  while (!stream.stop) {
    const bool pointer_shown = stream.pointer && stream.pointer->sample(PointerClock::now());
    if (!stream.due) {
      if (pointer_shown) {
        stream.wake.wait_for(lock, kPointerInterval);
      } else {
        stream.wake.wait(lock, [&] { return stream.due || stream.stop; });
      }
      if (stream.stop) break;
      if (!stream.due && !pointer_shown) continue;
    }
    stream.due = false;
    std::shared_ptr<const Frame> frame = frame_of_locked(stream);
    auto placed = placed_.find(stream.label);
    if (!frame || placed == placed_.end()) continue;
    const uint32_t page = placed->second;
    SharedPointerSlot pointer = stream.pointer;
    lock.unlock();
    std::optional<std::string> jpeg;
    std::optional<PointerSample> sample;
    if (pointer) sample = pointer->sample(PointerClock::now());
    if (sample) {
      std::vector<uint8_t> pixels = frame->pixels;
      auto overlay = render_agent_overlay(*sample, frame->width, frame->height, 1.0,
                                          overlay_clock(), overlay_font());
      if (overlay && overlay->width == frame->width && overlay->height == frame->height)
        composite_overlay(pixels, *overlay);
      jpeg = encode_frame_jpeg(pixels, frame->width, frame->height, kJpegQuality);
    } else {
      jpeg = encode_frame_jpeg(frame->pixels, frame->width, frame->height, kJpegQuality);
    }
    // Sending waits while the page is behind; frames that come meanwhile replace each other.
    const bool sent =
        !jpeg || stream.sink->send_bytes(frame_message(page, frame->width, frame->height, *jpeg));
    frame.reset();
    lock.lock();
    if (!sent) break;
  }
}

}  // namespace vesk::desktop::browser
