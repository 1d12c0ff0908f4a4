// Who may act on a page: the owner's agent page, the person taking it and giving it back, the
// agent's control for the length of its pointer, the marks the agent tools read, and the
// pointer hooks of those tools.
#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "desktop/browser/browser_service.hpp"

namespace vesk::desktop::browser {

namespace {
constexpr auto kWatchStep = std::chrono::milliseconds(200);
}  // namespace

PointerInstant BrowserService::now() const {
  return setup_.clock ? setup_.clock() : PointerClock::now();
}

void BrowserService::assign_agent(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  if (it == state_.pages.end() || !it->second.created) throw BrowserError::not_running();
  const PageOwner& owner = it->second.owner;
  auto entry = std::find_if(state_.agent_pages.begin(), state_.agent_pages.end(),
                            [&](const auto& e) { return e.first == owner; });
  if (entry != state_.agent_pages.end()) {
    auto held = state_.pages.find(entry->second);
    if (held != state_.pages.end() && held->second.control.holder == Holder::Person) {
      throw BrowserError::agent_tab_held();
    }
    entry->second = page;  // the earlier agent page stays open as an ordinary tab
  } else {
    state_.agent_pages.emplace_back(owner, page);
  }
  notify_pages_changed();
}

void BrowserService::take_control(uint32_t page) {
  bool taken = false;
  SharedPointerSlot pointer;
  std::shared_ptr<std::mutex> agent_lock;
  {
    std::lock_guard guard(state_lock_);
    auto it = state_.pages.find(page);
    if (it == state_.pages.end() || !it->second.created) throw BrowserError::not_running();
    PageRecord& record = it->second;
    const bool agent_page =
        std::any_of(state_.agent_pages.begin(), state_.agent_pages.end(),
                    [&](const auto& e) { return e.first == record.owner && e.second == page; });
    if (!agent_page) throw BrowserError::not_agent_tab();
    if (record.control.holder == Holder::Agent) {
      record.control.holder = Holder::Person;
      ++record.control.control_count;
      taken = true;
    }
    pointer = record.pointer;
    agent_lock = record.agent_lock;
  }
  if (!taken) return;
  if (setup_.events) setup_.events->control_changed(page, Holder::Person);
  pointer->clear();
  clear_page_agent(page);
  if (setup_.events) setup_.events->agent_released();
  show_page(page);
  // Returns only after an agent call running on the page has let go of it.
  std::lock_guard wait_for_agent(*agent_lock);
}

void BrowserService::hand_back(uint32_t page) {
  std::shared_ptr<PageLog> log;
  {
    std::lock_guard guard(state_lock_);
    auto it = state_.pages.find(page);
    if (it == state_.pages.end()) throw BrowserError::not_running();
    if (!it->second.control.end_person_hold()) return;
    log = it->second.log;
  }
  clear_page_log(*log);
  if (setup_.events) setup_.events->control_changed(page, Holder::Agent);
}

void BrowserService::control_by_agent(uint32_t page, const AgentIdentity& identity,
                                      const std::string& label) {
  const SharedPointerSlot pointer = pointer_state_of(page);
  if (!pointer) return;
  const PointerInstant at = now();
  pointer->set_agent(identity.session_id, identity.agent, label, at);
  std::optional<ViewSize> view;
  bool current = false;
  {
    std::lock_guard guard(state_lock_);
    view = state_.view_size;
  }
  const auto state = pointer->state();
  if (state && !pointer_position(*state, at) && view) {
    pointer->begin_move(view->width * 0.5, view->height * 0.5, at);
  }
  {
    std::lock_guard guard(state_lock_);
    if (auto it = state_.pages.find(page); it != state_.pages.end()) {
      it->second.agent = identity.agent;
    }
    notify_pages_changed();
    current = state_.current_page == page;
  }
  if (current && setup_.views) setup_.views->redraw_views();
  watch_agent(page);
}

void BrowserService::watch_agent(uint32_t page) {
  SharedPointerSlot pointer;
  std::shared_ptr<std::atomic<bool>> watching;
  {
    std::lock_guard guard(state_lock_);
    auto it = state_.pages.find(page);
    if (it == state_.pages.end()) return;
    pointer = it->second.pointer;
    watching = it->second.watching;
  }
  if (watching->exchange(true)) return;  // a watch runs: the new call only refreshed the pointer
  auto clock = setup_.clock ? setup_.clock : [] { return PointerClock::now(); };
  try {
    std::thread([pointer, watching, clock, page, events = setup_.events,
                 service = weak_from_this()] {
      ::pthread_setname_np(::pthread_self(), "agent-control-w");  // 15 bytes of the name
      while (pointer->sample(clock())) std::this_thread::sleep_for(kWatchStep);
      watching->store(false);
      if (auto alive = service.lock()) alive->clear_page_agent(page);
      if (events) events->agent_released();
    }).detach();
  } catch (const std::system_error&) {
    watching->store(false);  // the agent stays named until a later call's watch
  }
}

void BrowserService::clear_page_agent(uint32_t page) {
  std::lock_guard guard(state_lock_);
  if (auto it = state_.pages.find(page); it != state_.pages.end()) it->second.agent.reset();
  notify_pages_changed();
}

Holder BrowserService::holder_of(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  return it == state_.pages.end() ? Holder::Agent : it->second.control.holder;
}

bool BrowserService::take_given_back(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  return it != state_.pages.end() && std::exchange(it->second.control.given_back, false);
}

bool BrowserService::is_closed_to_agents(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  return it != state_.pages.end() && it->second.control.closed_to_agents;
}

BrowserService::AgentLoadMark BrowserService::mark_agent_load(uint32_t page) {
  std::lock_guard guard(state_lock_);
  if (auto it = state_.pages.find(page); it != state_.pages.end()) {
    it->second.control.agent_load = true;
  }
  return AgentLoadMark(weak_from_this(), page);
}

BrowserService::AgentLoadMark::~AgentLoadMark() {
  auto service = service_.lock();
  if (!service) return;
  std::lock_guard guard(service->state_lock_);
  auto it = service->state_.pages.find(page_);
  if (it != service->state_.pages.end()) it->second.control.agent_load = false;
}

template <class Change>
void BrowserService::change_pointer(uint32_t page, Change change) {
  if (const SharedPointerSlot pointer = pointer_state_of(page)) change(*pointer, now());
  if (setup_.views && is_current(page)) setup_.views->redraw_views();
}

void BrowserService::end_pointer_activity(uint32_t page) {
  change_pointer(page, [](PointerSlot& pointer, PointerInstant at) { pointer.end_activity(at); });
}

void BrowserService::pointer_click(uint32_t page) {
  change_pointer(page, [](PointerSlot& pointer, PointerInstant at) { pointer.click(at); });
}

void BrowserService::pointer_typing(uint32_t page, bool on) {
  change_pointer(page, [on](PointerSlot& pointer, PointerInstant) { pointer.set_typing(on); });
}

void BrowserService::pointer_scroll(uint32_t page, double x_amplitude, double cycles,
                                    double y_amplitude, PointerClock::duration duration) {
  change_pointer(page, [&](PointerSlot& pointer, PointerInstant at) {
    pointer.scroll(x_amplitude, cycles, y_amplitude, duration, at);
  });
}

void BrowserService::pointer_move(uint32_t page, double x, double y) {
  const SharedPointerSlot pointer = pointer_state_of(page);
  if (!pointer) return;
  const auto glide = pointer->begin_move(x, y, now());
  if (setup_.views && is_current(page)) setup_.views->redraw_views();
  // The agent's click lands after the pointer arrived.
  std::this_thread::sleep_for(glide);
}

void BrowserService::update_agent_pointer(const std::string& session_id, bool working) {
  std::vector<SharedPointerSlot> pointers;
  {
    std::lock_guard guard(state_lock_);
    for (const auto& [number, page] : state_.pages) pointers.push_back(page.pointer);
  }
  const PointerInstant at = now();
  for (const SharedPointerSlot& pointer : pointers)
    pointer->apply_agent_status(session_id, working, at);
}

}  // namespace vesk::desktop::browser
