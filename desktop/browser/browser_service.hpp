// The one app-wide browser service: starts vesk-browser-host on demand over a host link and waits
// for its "ready", handles every message of the host on the thread "browser-link", keeps the page
// records, runs DevTools calls with their reply table, announces changes through the event sink
// (deduplicated) and stops the host on request.
//
//   auto service = BrowserService::create({home, instance_socket_folder(), events, views});
//   uint32_t page = service->agent_page(owner);       // starts the host when needed
//   json::Value title = service->cdp_call(page, "Runtime.evaluate", params, 10s);
//   service->close_browser();
//
// Lock order: the start lock (held across a launch and its ready wait), the state lock, the
// pending calls lock. The sink's state and page events run with the state lock held.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser_protocol/messages.hpp"
#include "desktop/browser/browser_error.hpp"
#include "desktop/browser/browser_state.hpp"
#include "desktop/browser/host_link.hpp"
#include "desktop/browser/page_record.hpp"
#include "desktop/browser/view_host.hpp"

namespace vesk::desktop::browser {

struct BrowserTimes {
  std::chrono::milliseconds ready{20'000};
  std::chrono::milliseconds page_created{10'000};
  std::chrono::milliseconds domain_enable{2'000};
  LinkTimes link;
};

struct BrowserServiceSetup {
  std::filesystem::path home;         // where the engine is installed
  std::filesystem::path link_parent;  // holds the link folders: the instance socket folder
  std::shared_ptr<BrowserEventSink> events;
  std::shared_ptr<ViewHost> views;  // none: frames are only handed back
  // True while an engine install or removal runs; a start is refused meanwhile.
  std::function<bool()> engine_busy;
  BrowserTimes times;
  // When given, asked at each launch in place of `link_parent`, so that a folder that cannot be
  // used fails the browser's start, not the program's.
  std::function<std::filesystem::path()> find_link_parent;
  // The clock of the agents' pointers; the steady clock when not given.
  std::function<PointerInstant()> clock;
};

// The agent of one tool call: its terminal session and harness.
struct AgentIdentity {
  std::string session_id;
  std::string agent;
};

class ServiceLinkListener;

class BrowserService : public std::enable_shared_from_this<BrowserService> {
 public:
  static std::shared_ptr<BrowserService> create(BrowserServiceSetup setup);
  ~BrowserService();
  BrowserService(const BrowserService&) = delete;
  BrowserService& operator=(const BrowserService&) = delete;

  // Makes sure a host runs and is ready; returns at once when one is. Throws BrowserError.
  void start_browser_host();
  // Stops the host and forgets every page; never fails.
  void close_browser();
  // After an engine install, when no host is linked: stopped, without an error, announced.
  void settle_after_install();

  // A new page (or, with `reuse`, the owner's agent page when it has one), confirmed by the host
  // and with its DevTools domains enabled. Throws BrowserError.
  uint32_t create_page(const PageOwner& owner, bool reuse);
  // The owner's agent page, starting the host and making the page on first use.
  uint32_t agent_page(const PageOwner& owner);
  // Waits up to the creation time for the host to confirm the page. Throws EngineFailed.
  void wait_page_created(uint32_t page);
  // Forgets a page whose creation failed, unannounced.
  void discard_page(uint32_t page);
  // A page for the owner, opened at the address without being shown. Throws BrowserError; a bad
  // address before anything starts.
  BrowserPageInfo open_page(const PageOwner& owner, const std::string& address);
  // A new page for the person: made current, and opened at the address when one is given.
  BrowserPageInfo new_page(const PageOwner& owner, const std::optional<std::string>& address);
  // Starts the host when needed and opens the address in the current page, when there is one;
  // answers the current page's state.
  BrowserState open_in_current(const std::optional<std::string>& address);
  // The person's navigation of the current page.
  void navigate_current(const std::string& address);
  // Drops a page and tells the host; a page that does not exist is done already.
  void close_page(uint32_t page);
  // Makes a created page the one the main window shows.
  BrowserState show_page(uint32_t page);
  // Back into the main window as its page; a page that is not detached only answers its state.
  BrowserState attach_page(uint32_t page);
  // Into its own window; the main window's page stays as it is.
  void detach_page(uint32_t page);
  // Tells the host whether the page is seen: in its own window, as the main window's shown page,
  // or kept rendering for an agent with `agent_rendering`.
  void push_visibility(uint32_t page) { set_agent_rendering(page, false); }
  void set_agent_rendering(uint32_t page, bool agent_rendering);
  // The person's navigation command for the main window's page, which agents may then not use.
  void page_nav_action(browser_protocol::PageCommand command);
  void store_thumbnail(uint32_t page, const std::string& png);
  std::vector<BrowserThumbnail> thumbnails();

  // Waits until a load begun after `since` loads ended, giving a load 0.6 seconds to begin;
  // never past `deadline`, never failing.
  void wait_for_load(uint32_t page, uint32_t since, std::chrono::milliseconds deadline);
  // Waits until the page is not loading.
  void wait_until_idle(uint32_t page, std::chrono::milliseconds deadline);
  // Waits for `duration`, ending early when the page crashes, closes or the browser ends; throws
  // BrowserError::page_crashed when the page crashed, before or during the wait.
  void pause_unless_crashed(uint32_t page, std::chrono::milliseconds duration);

  void send_host_message(const browser_protocol::ToHost& message);
  void send_page_command(uint32_t page, browser_protocol::PageCommand command);
  // One DevTools call on the page; its result, or CallRefused, CallTimeout, NotRunning, HostLink.
  core::json::Value cdp_call(uint32_t page, const std::string& method, core::json::Value params,
                             std::chrono::milliseconds time_out);

  // ---- who may act on a page (page_control.cpp) ----

  // Makes a created page its owner's agent page; refused while the person holds the owner's
  // agent page.
  void assign_agent(uint32_t page);
  // The person takes the owner's agent page; returns once an agent call on it has ended.
  void take_control(uint32_t page);
  // The person gives the page back; the agent is told on its next call.
  void hand_back(uint32_t page);
  // Puts the page under the agent's control for a tool call, with the pointer's label, and
  // watches the pointer: when it goes, so does the agent.
  void control_by_agent(uint32_t page, const AgentIdentity& identity, const std::string& label);
  void clear_page_agent(uint32_t page);
  Holder holder_of(uint32_t page);
  // Reads and clears the give-back mark.
  bool take_given_back(uint32_t page);
  bool is_closed_to_agents(uint32_t page);

  // Held by an agent's navigation: the load it begins opens the page to agents again.
  class AgentLoadMark {
   public:
    AgentLoadMark(std::weak_ptr<BrowserService> service, uint32_t page)
        : service_(std::move(service)), page_(page) {}
    AgentLoadMark(AgentLoadMark&& other) noexcept
        : service_(std::exchange(other.service_, {})), page_(other.page_) {}
    AgentLoadMark& operator=(AgentLoadMark&&) = delete;
    ~AgentLoadMark();

   private:
    std::weak_ptr<BrowserService> service_;
    uint32_t page_;
  };
  AgentLoadMark mark_agent_load(uint32_t page);

  // The agent tools' pointer hooks; each redraws the views when the page is current.
  void end_pointer_activity(uint32_t page);
  void pointer_click(uint32_t page);
  void pointer_typing(uint32_t page, bool on);
  void pointer_scroll(uint32_t page, double x_amplitude, double cycles, double y_amplitude,
                      PointerClock::duration duration);
  // Glides the pointer to (x, y) and waits until it arrived.
  void pointer_move(uint32_t page, double x, double y);
  // An agent session's status changed: its pointers stay longer while it works.
  void update_agent_pointer(const std::string& session_id, bool working);

  // ---- the person's input and recordings (page_recording_control.cpp) ----

  // The route of a view's input to the host: typing closes the page to agents, a recording under
  // way gets the step, and a recorded click has its element looked up on a thread of its own.
  void send_input(uint32_t page, browser_protocol::PageCommand command);
  // Starts recording the person's steps; NotHeld unless the person holds the page. A recording
  // under way continues.
  void start_recording(uint32_t page);
  // The recording under way becomes the draft, replacing an older one.
  void stop_recording(uint32_t page);
  void discard_recording(uint32_t page);
  // Agents may read the page again.
  void share_page(uint32_t page);
  RecordingState recording_state(uint32_t page);
  // The page's owner and the Markdown of its draft, when it has one.
  std::pair<PageOwner, std::optional<std::string>> recording_draft(uint32_t page);

  // ---- the page views (page_view_control.cpp) ----

  // The size a view shows the page at: the default of later pages, and the page's own, sent to
  // the host when the page exists there.
  void set_view_size(uint32_t page, uint32_t width, uint32_t height, float scale);
  bool is_detached(uint32_t page);
  // Whether the main window's view is shown; its current page renders only while it is.
  void set_main_view_shown(bool shown);

  BrowserStatus status();
  BrowserState view_state(std::optional<uint32_t> view);
  BrowserState current_state();
  std::vector<BrowserPageInfo> list_pages();
  std::optional<BrowserPageInfo> page_info(uint32_t page);
  uint32_t load_count(uint32_t page);
  bool is_crashed(uint32_t page);
  bool is_current(uint32_t page);
  std::shared_ptr<std::mutex> agent_lock_of(uint32_t page);
  // The agent's pointer over the page; none for a page that does not exist.
  SharedPointerSlot pointer_state_of(uint32_t page);
  // The page's log; a fresh empty one for a page that does not exist.
  std::shared_ptr<PageLog> page_log_for(uint32_t page);
  // The running host's process, when one is linked.
  std::optional<pid_t> host_pid();

 private:
  friend class ServiceLinkListener;
  struct PendingCall;
  using Lock = std::unique_lock<std::mutex>;

  explicit BrowserService(BrowserServiceSetup setup);

  // From the thread "browser-link" of the listener's link; none is the link-closed notice.
  void handle_host_message(ServiceLinkListener& from, const browser_protocol::FromHost* message);
  void handle_page_event(ServiceLinkListener& from, uint32_t page,
                         const browser_protocol::PageEvent& event);
  void handle_frame(ServiceLinkListener& from, uint32_t page,
                    const browser_protocol::event::Frame& frame);
  void handle_cdp_result(const browser_protocol::event::CdpResult& result);
  // Inspector.targetCrashed or Inspector.targetReloadedAfterCrash of the page.
  void handle_crash(uint32_t page, bool crashed);

  // With the state lock held.
  void notify_pages_changed();
  BrowserState view_state_locked(std::optional<uint32_t> view);
  std::vector<BrowserPageInfo> list_pages_locked();
  void discard_page_locked(uint32_t page);
  // Forgets the pages of an ended host; answers its link for the caller to let go of unlocked.
  std::shared_ptr<HostLink> forget_host_locked();
  std::shared_ptr<HostLink> link_or_throw();
  void drop_pending_calls();
  void fail_start_locked(const std::string& error);
  PointerInstant now() const;
  // Changes the page's pointer, when it has one, and redraws a current page.
  template <class Change>
  void change_pointer(uint32_t page, Change change);
  void watch_agent(uint32_t page);

  const BrowserServiceSetup setup_;
  std::mutex start_lock_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> next_call_id_{1};

  std::mutex state_lock_;
  std::condition_variable state_signal_;
  struct State {
    std::vector<BrowserPageInfo> announced_pages;
    std::optional<std::string> error;
    std::optional<uint32_t> current_page;
    std::optional<ViewSize> view_size;
    std::map<uint32_t, PageRecord> pages;
    std::vector<std::pair<PageOwner, uint32_t>> agent_pages;
    std::optional<BrowserState> announced_main;
    std::map<uint32_t, BrowserState> announced_states;  // of the detached pages
    std::shared_ptr<HostLink> link;
    // The listener of the newest launch; messages of any other link only get their frames back.
    std::shared_ptr<ServiceLinkListener> listener;
    uint32_t next_page = 1;
    bool main_view_shown = true;
    BrowserStatus status = BrowserStatus::Stopped;
  } state_;

  std::mutex pending_lock_;
  std::map<uint32_t, std::shared_ptr<PendingCall>> pending_calls_;
};

}  // namespace vesk::desktop::browser
