// The host's pages: each a flat-attached Chromium target with its own DevTools session. Link
// commands become DevTools calls; the targets' events become link events; screencast frames are
// decoded into free slots of the frame file (none free: the frame is dropped; every frame is
// acknowledged to Chromium). Dialogs are dismissed, downloads denied, file choosers and popups
// refused, each announced as a notice. A shown page that gets no frame within half a second of a
// screencast start or a finished load is asked again: the screencast once more, then one
// screenshot as the frame.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "browser_host/cdp_pipe.hpp"
#include "browser_host/input_calls.hpp"
#include "browser_protocol/frame_slots.hpp"
#include "browser_protocol/host_end.hpp"

namespace vesk::browser_host {

class Host {
 public:
  Host(browser_protocol::HostEnd& end, CdpPipe& cdp) : end_(end), cdp_(cdp) {}

  // Readies the browser for pages, then tells the desktop "ready".
  void start();
  // One message from the desktop, on the main thread; false for "shutdown".
  bool handle(const browser_protocol::ToHost& message);
  // One DevTools event, on the pipe's reading thread.
  void on_event(const std::string& method, const json::Value& params, const std::string& session);

 private:
  using Clock = std::chrono::steady_clock;

  struct Page {
    uint32_t id = 0;
    std::string target;
    std::string session;
    uint32_t width = 1280;
    uint32_t height = 800;
    float scale = 1;
    bool visible = false;
    std::string title;
    std::string url;
    bool casting = false;  // a screencast runs, at the device size below
    uint64_t cast_width = 0;
    uint64_t cast_height = 0;
    // The renderer is gone: until a load begun after the crash ends at the page's own address.
    // Chromium's own restart of the renderer on a blank page does not count.
    bool crashed = false;
    bool loading_since_crash = false;            // a load began after the crash
    std::string asked;                           // the address the page was last sent to
    bool painted_since_load = false;             // a frame reached the desktop since the load began
    std::optional<Clock::time_point> frame_due;  // a frame is expected by then
    int frame_asks = 0;                          // asked again for the frame awaited: at most twice
    // Set-up calls the page refused (a renderer that crashed during its first load answers
    // "Target crashed"): sent again once the page's target shows it loading anew.
    std::vector<std::pair<std::string, json::Value>> setup_refused;
    // Input events sent and not yet answered, and the DevTools calls that wait for them.
    uint32_t inputs_in_flight = 0;
    std::vector<browser_protocol::command::Cdp> held_calls;
  };

  void create_page(uint32_t id);
  void attach_page(uint32_t id, const std::string& target);
  void page_command(uint32_t id, const browser_protocol::PageCommand& command);
  void send_event(uint32_t id, browser_protocol::PageEvent event);
  void notice(uint32_t id, browser_protocol::NoticeKind kind, std::string text);
  void set_metrics(const Page& page);
  // A DevTools call of the desktop, answered as a CdpResult.
  void send_cdp(uint32_t id, const std::string& session, const browser_protocol::command::Cdp& call);
  // An input event; the page's later DevTools calls wait for its answer.
  void send_input(uint32_t id, const std::string& session, CdpCall call);
  // Answers calls held for a page that is gone.
  void answer_gone(uint32_t id, const std::vector<browser_protocol::command::Cdp>& calls);
  // The calls that make a page the host's own: the page events, the title watcher, refused file
  // choosers and the page's size. A refused call is kept to be sent again (`setup_refused`).
  void set_up_page(const Page& page);
  void send_setup_call(uint32_t id, const std::string& session, std::string method,
                       json::Value params);
  // Sends again the set-up calls the page refused, if any.
  void retry_refused_setup(uint32_t id);
  // Starts the page's screencast when it is shown and none runs at its size, stops it when it is
  // hidden; `again` restarts a running one.
  void screencast(uint32_t id, bool again = false);
  // With the lock held: a frame is expected within the wait.
  void expect_frame_locked(Page& page);
  // Asks the pages whose frame is late, on the thread "frame-watch".
  void watch_frames(std::stop_token stop);
  // Decodes a JPEG picture of the page into a free slot and announces it.
  void deliver_picture(uint32_t id, const std::string& base64);
  void report_history(uint32_t id, const std::string& session, bool loading);
  // Whether a load that ended at `address` ends the page's crash; it ends it when so.
  bool ends_crash(uint32_t id, const std::string& address);
  void go_in_history(const std::string& session, int step);
  void on_frame(uint32_t id, const std::string& session, const json::Value& params);
  void on_target_info(const json::Value& info);
  // Asks for the page's target info and follows its title and address.
  void follow_target_info(uint32_t id);
  void update_title_and_address(uint32_t id, const std::string& title, const std::string& url);
  void forget_target(const std::string& target);

  // The page of a session or a target.
  std::optional<uint32_t> page_of_session(const std::string& session);
  std::optional<uint32_t> page_of_target(const std::string& target);

  browser_protocol::HostEnd& end_;
  CdpPipe& cdp_;
  std::mutex lock_;
  std::map<uint32_t, Page> pages_;
  std::array<bool, browser_protocol::kSlotCount> slot_busy_{};
  std::condition_variable_any watch_signal_;
  bool watch_changed_ = false;
  std::jthread watcher_;  // last: stopped and joined before the rest goes
};

}  // namespace vesk::browser_host
