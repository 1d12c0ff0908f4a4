// What the browser service keeps about one page of the host, and how the host's page events
// change it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "browser_protocol/messages.hpp"
#include "desktop/browser/agent_pointer_overlay.hpp"
#include "desktop/browser/browser_state.hpp"
#include "desktop/browser/page_log.hpp"
#include "desktop/browser/page_recording.hpp"

namespace vesk::desktop::browser {

// A view's size in device-independent pixels and its device pixels per such pixel.
struct ViewSize {
  uint32_t width = 0;
  uint32_t height = 0;
  float scale = 1;
  bool operator==(const ViewSize&) const = default;
};

// Who may act on a page, and the marks of a hand-over between the agent and the person.
struct PageControl {
  uint64_t control_count = 0;  // how many times the person took the page
  Holder holder = Holder::Agent;
  bool given_back = false;        // the agent has not been told of the last give-back yet
  bool closed_to_agents = false;  // the person typed or navigated here
  bool agent_load = false;        // the agent started a navigation whose load has not begun
  RecordingSlots recording;

  // The agent holds the page again and will be told so, and a recording under way is dropped;
  // answers whether the person held it.
  bool end_person_hold();
  // Offers an input step to the recording under way while the person holds the page; answers
  // (control_count, position) when it was appended.
  std::optional<std::pair<uint64_t, std::size_t>> append_step(RecordedStep step);
  // Completes a click of the hold `count` in the recording under way and in the stopped one.
  void set_click_target(uint64_t count, std::size_t position, const ClickTarget& target);
};

struct PageRecord {
  PageOwner owner;
  std::string url;
  std::string title;
  std::optional<std::string> load_error;  // the last failed load, until the next address
  bool loading = false;
  bool crashed = false;  // the renderer crashed; a reload starts a new one
  bool can_go_back = false;
  bool can_go_forward = false;
  std::optional<ViewSize> size;
  PageControl control;
  std::optional<std::string> agent;  // the harness of the agent working on the page now
  std::optional<std::string> thumbnail;
  std::optional<std::chrono::steady_clock::time_point> thumbnail_at;
  // Handed out by reference; usable after the record is gone.
  std::shared_ptr<PageLog> log = std::make_shared<PageLog>();
  SharedPointerSlot pointer = std::make_shared<PointerSlot>();
  std::shared_ptr<std::mutex> agent_lock = std::make_shared<std::mutex>();
  // An "agent-control-watch" thread runs for the page.
  std::shared_ptr<std::atomic<bool>> watching = std::make_shared<std::atomic<bool>>(false);
  uint32_t load_count = 0;  // loads begun
  bool created = false;     // the host confirmed the page
  bool detached = false;    // shown in its own window
};

PageFacts facts_of(const PageRecord& page);

// Applies a title, address, loading or loadFailed event; answers whether a field changed.
// Other events change nothing.
bool apply_page_event(PageRecord& page, const browser_protocol::PageEvent& event);

}  // namespace vesk::desktop::browser
