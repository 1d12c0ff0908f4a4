#include "desktop/browser/browser_service.hpp"

#include <algorithm>
#include <future>
#include <variant>

#include "browser_protocol/host_exit.hpp"
#include "desktop/browser/engine_files.hpp"
#include "desktop/browser/page_address.hpp"
#include "desktop/browser/page_thumbnail.hpp"

namespace vesk::desktop::browser {

namespace protocol = browser_protocol;
namespace json = core::json;
using Clock = std::chrono::steady_clock;

namespace {
constexpr const char* kEngineStopped = "the browser engine stopped";
constexpr const char* kNotReady = "the browser engine did not become ready";
constexpr const char* kNoPage = "the browser engine did not make the page";
constexpr const char* kDomains[] = {"Page.enable", "Runtime.enable", "Log.enable",
                                    "Network.enable"};
std::string normalized_or_throw(std::string_view text) {
  auto address = normalize_address(text);
  if (!address) throw BrowserError::bad_address();
  return std::move(*address);
}

std::optional<std::string> normalized_if_given(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return normalized_or_throw(*text);
}
}  // namespace

// The listener of one launch: reaches the service and, once the launch stored it, the link that
// carries its messages, both without keeping them alive.
class ServiceLinkListener : public LinkListener {
 public:
  explicit ServiceLinkListener(std::weak_ptr<BrowserService> service)
      : service_(std::move(service)) {}

  void on_host_message(const protocol::FromHost& message) override {
    if (auto service = service_.lock()) service->handle_host_message(*this, &message);
  }
  void on_link_closed() override {
    if (auto service = service_.lock()) service->handle_host_message(*this, nullptr);
  }

  // Keeps the first link it is given.
  void set_link(const std::shared_ptr<HostLink>& link) {
    std::lock_guard guard(lock_);
    if (!filled_) link_ = link;
    filled_ = true;
  }
  std::shared_ptr<HostLink> link() {
    std::lock_guard guard(lock_);
    return link_.lock();
  }

 private:
  std::weak_ptr<BrowserService> service_;
  std::mutex lock_;
  bool filled_ = false;
  std::weak_ptr<HostLink> link_;
};

// One DevTools call waiting for its result; the promise is broken when the link ends.
struct BrowserService::PendingCall {
  struct Reply {
    bool ok = false;
    bool crashed = false;  // the page crashed while the call waited
    json::Value result;
    std::string failure;
  };
  uint32_t page = 0;
  std::promise<Reply> reply;
};

std::shared_ptr<BrowserService> BrowserService::create(BrowserServiceSetup setup) {
  return std::shared_ptr<BrowserService>(new BrowserService(std::move(setup)));
}

BrowserService::BrowserService(BrowserServiceSetup setup) : setup_(std::move(setup)) {}

BrowserService::~BrowserService() = default;

// ---- the host's life ----

void BrowserService::fail_start_locked(const std::string& error) {
  state_.status = BrowserStatus::Failed;
  state_.error = error;
  notify_pages_changed();
}

void BrowserService::start_browser_host() {
  std::lock_guard start(start_lock_);
  std::shared_ptr<HostLink> ended;  // let go of after the state lock
  Lock lock(state_lock_);
  if (state_.link && state_.link->is_host_running()) return;
  if (setup_.engine_busy && setup_.engine_busy()) {
    throw BrowserError::engine_install(EngineInstallError::busy());
  }
  // A host that ended without its notice yet: its pages go now, its notice will be ignored.
  if (state_.link) {
    ended = forget_host_locked();
    state_.listener.reset();
  }

  const auto program = host_program_path(setup_.home);
  switch (engine_status(setup_.home).state) {
    case EngineState::Ready:
      break;
    case EngineState::Missing: {
      auto error = BrowserError::engine_missing(program);
      fail_start_locked(error.message());
      throw error;
    }
    case EngineState::Outdated: {
      auto error = BrowserError::engine_outdated(program);
      fail_start_locked(error.message());
      throw error;
    }
  }
  stopping_ = false;
  state_.status = BrowserStatus::Starting;
  state_.error.reset();
  notify_pages_changed();
  auto listener = std::make_shared<ServiceLinkListener>(weak_from_this());
  state_.listener = listener;
  lock.unlock();
  ended.reset();

  std::shared_ptr<HostLink> link;
  try {
    std::filesystem::path parent = setup_.link_parent;
    if (setup_.find_link_parent) {
      try {
        parent = setup_.find_link_parent();
      } catch (const std::exception& e) {
        throw HostLinkError::link(e.what());
      }
    }
    link = HostLink::launch({program, parent, setup_.times.link}, listener);
  } catch (const HostLinkError& e) {
    lock.lock();
    state_.listener.reset();
    if (e.kind() == HostLinkError::Kind::ExitedBeforeConnect &&
        e.exit_code() == protocol::kChromiumMissingExit) {
      const std::string reason(protocol::kChromiumMissing);
      fail_start_locked(reason);
      throw BrowserError::engine_failed(reason);
    }
    fail_start_locked(e.what());
    throw BrowserError::host_link(e);
  }

  lock.lock();
  listener->set_link(link);
  state_.link = link;
  const auto deadline = Clock::now() + setup_.times.ready;
  state_signal_.wait_until(lock, deadline,
                           [&] { return state_.status != BrowserStatus::Starting; });
  if (state_.status == BrowserStatus::Running) return;
  const std::string reason =
      state_.status == BrowserStatus::Starting ? kNotReady : state_.error.value_or(kEngineStopped);
  // The link given up on ends without its notice changing what this start says.
  std::shared_ptr<HostLink> dropped = std::exchange(state_.link, nullptr);
  state_.listener.reset();
  fail_start_locked(reason);
  lock.unlock();
  dropped.reset();  // ends the host
  throw BrowserError::engine_failed(reason);
}

std::shared_ptr<HostLink> BrowserService::forget_host_locked() {
  for (auto& [number, page] : state_.pages) page.pointer->clear();
  if (setup_.views) setup_.views->drop_frames();
  state_.pages.clear();
  state_.agent_pages.clear();
  state_.current_page.reset();
  return std::exchange(state_.link, nullptr);
}

void BrowserService::drop_pending_calls() {
  std::map<uint32_t, std::shared_ptr<PendingCall>> calls;
  {
    std::lock_guard guard(pending_lock_);
    calls.swap(pending_calls_);
  }
  // Destroying the promises wakes their callers with "not running".
}

void BrowserService::close_browser() {
  stopping_ = true;
  std::shared_ptr<HostLink> link;
  {
    std::lock_guard guard(state_lock_);
    link = std::exchange(state_.link, nullptr);
  }
  link.reset();  // "shutdown", a wait for the host's exit, then it is ended
  std::lock_guard guard(state_lock_);
  forget_host_locked();
  state_.status = BrowserStatus::Stopped;
  state_.error.reset();
  drop_pending_calls();
  notify_pages_changed();
}

void BrowserService::settle_after_install() {
  std::lock_guard guard(state_lock_);
  if (state_.link) return;
  state_.status = BrowserStatus::Stopped;
  state_.error.reset();
  notify_pages_changed();
}

// ---- the host's messages ----

void BrowserService::handle_host_message(ServiceLinkListener& from,
                                         const protocol::FromHost* message) {
  bool current = false;
  {
    std::lock_guard guard(state_lock_);
    current = state_.listener.get() == &from;
  }
  if (!current) {
    // A link the service has let go of: only its frames are handed back.
    if (message == nullptr) return;
    if (const auto* page = std::get_if<protocol::from_host::Page>(message)) {
      if (const auto* frame = std::get_if<protocol::event::Frame>(&page->event)) {
        if (auto link = from.link()) {
          try {
            link->send(protocol::to_host::FrameDone{frame->slot});
          } catch (const HostLinkError&) {
          }
        }
      }
    }
    return;
  }

  if (message == nullptr) {
    const bool stopping = stopping_.load();
    std::shared_ptr<HostLink> ended;
    {
      std::lock_guard guard(state_lock_);
      if (state_.listener.get() != &from) return;  // replaced meanwhile
      ended = forget_host_locked();
      if (stopping) {
        state_.status = BrowserStatus::Stopped;
        state_.error.reset();
      } else {
        state_.status = BrowserStatus::Failed;
        state_.error = kEngineStopped;
      }
      drop_pending_calls();
      notify_pages_changed();
    }
    return;  // the ended link goes here, on this thread, without the state lock
  }

  if (std::holds_alternative<protocol::from_host::Ready>(*message)) {
    std::lock_guard guard(state_lock_);
    state_.status = BrowserStatus::Running;
    notify_pages_changed();
  } else if (const auto* created = std::get_if<protocol::from_host::PageCreated>(message)) {
    std::lock_guard guard(state_lock_);
    auto it = state_.pages.find(created->page);
    bool visible = false;
    std::optional<ViewSize> size = state_.view_size;
    if (it != state_.pages.end()) {
      visible = it->second.detached;
      if (it->second.size) size = it->second.size;
    }
    if (!visible) visible = state_.current_page == created->page && state_.main_view_shown;
    if (state_.link) {
      try {
        state_.link->send(
            protocol::to_host::Page{created->page, protocol::command::Visible{visible}});
        if (size) {
          state_.link->send(protocol::to_host::Page{
              created->page, protocol::command::Resize{size->width, size->height, size->scale}});
        }
      } catch (const HostLinkError&) {
      }
    }
    if (it != state_.pages.end()) it->second.created = true;
    state_signal_.notify_all();
  } else if (const auto* closed = std::get_if<protocol::from_host::PageClosed>(message)) {
    std::lock_guard guard(state_lock_);
    discard_page_locked(closed->page);
    notify_pages_changed();
  } else if (const auto* page = std::get_if<protocol::from_host::Page>(message)) {
    handle_page_event(from, page->page, page->event);
  }
}

void BrowserService::handle_page_event(ServiceLinkListener& from, uint32_t page,
                                       const protocol::PageEvent& event) {
  if (const auto* frame = std::get_if<protocol::event::Frame>(&event)) {
    handle_frame(from, page, *frame);
  } else if (const auto* cdp = std::get_if<protocol::event::CdpEvent>(&event)) {
    if (cdp->method == "Inspector.targetCrashed" ||
        cdp->method == "Inspector.targetReloadedAfterCrash") {
      handle_crash(page, cdp->method == "Inspector.targetCrashed");
    }
    record_cdp_event(*page_log_for(page), cdp->method, cdp->params);
  } else if (const auto* notice = std::get_if<protocol::event::Notice>(&event)) {
    note_handled(*page_log_for(page), notice->text);
  } else if (const auto* result = std::get_if<protocol::event::CdpResult>(&event)) {
    handle_cdp_result(*result);
  } else if (std::holds_alternative<protocol::event::DevToolsAttached>(event)) {
    // The page's DevTools connection is new: its domains are enabled again, answers unawaited.
    for (const char* method : kDomains) {
      try {
        send_page_command(page, protocol::command::Cdp{next_call_id_.fetch_add(1), method, {}});
      } catch (const BrowserError&) {
      }
    }
  } else {
    std::lock_guard guard(state_lock_);
    if (auto it = state_.pages.find(page); it != state_.pages.end()) {
      PageRecord& record = it->second;
      const auto* loading = std::get_if<protocol::event::Loading>(&event);
      if (loading && loading->loading) {
        ++record.load_count;
        PageControl& control = record.control;
        if (control.agent_load) {
          control.agent_load = false;
          control.closed_to_agents = false;
        } else if (control.holder == Holder::Person) {
          control.closed_to_agents = true;
        }
      }
      apply_page_event(record, event);
    }
    notify_pages_changed();
  }
}

void BrowserService::handle_frame(ServiceLinkListener& from, uint32_t page,
                                  const protocol::event::Frame& frame) {
  auto link = from.link();
  if (!link) return;
  bool shown = false;
  bool picture_due = false;
  {
    std::lock_guard guard(state_lock_);
    auto it = state_.pages.find(page);
    const bool exists = it != state_.pages.end();
    shown = state_.current_page == page || (exists && it->second.detached);
    picture_due = exists && thumbnail_due(it->second.thumbnail_at, Clock::now());
  }
  shown = shown && setup_.views;
  // Pages nobody sees, with a recent picture, cost no copy.
  if (shown || picture_due) {
    std::vector<uint8_t> pixels;
    try {
      link->copy_frame(frame.slot, frame.width, frame.height, pixels);
      if (picture_due) {
        if (auto png = make_thumbnail(frame.width, frame.height, pixels)) {
          store_thumbnail(page, *png);
        }
      }
      if (shown) {
        // Handed over under the lock that closing a page takes to drop its frames, so that the
        // frame of a page closed meanwhile is not kept after them.
        std::lock_guard guard(state_lock_);
        if (state_.pages.contains(page)) {
          setup_.views->show_frame(page, std::move(pixels), frame.width, frame.height);
        }
      }
    } catch (const HostLinkError&) {
    }
  }
  try {
    link->send(protocol::to_host::FrameDone{frame.slot});
  } catch (const HostLinkError&) {
  }
}

void BrowserService::handle_crash(uint32_t page, bool crashed) {
  {
    std::lock_guard guard(state_lock_);
    auto it = state_.pages.find(page);
    if (it == state_.pages.end()) return;
    it->second.crashed = crashed;
    if (crashed) it->second.loading = false;
    notify_pages_changed();
  }
  if (!crashed) return;
  // The calls waiting on the page get no answer from a renderer that is gone: they end now.
  std::vector<std::shared_ptr<PendingCall>> ended;
  {
    std::lock_guard guard(pending_lock_);
    for (auto it = pending_calls_.begin(); it != pending_calls_.end();) {
      if (it->second->page == page) {
        ended.push_back(std::move(it->second));
        it = pending_calls_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& call : ended) {
    PendingCall::Reply reply;
    reply.crashed = true;
    call->reply.set_value(std::move(reply));
  }
}

void BrowserService::handle_cdp_result(const protocol::event::CdpResult& result) {
  std::shared_ptr<PendingCall> call;
  {
    std::lock_guard guard(pending_lock_);
    auto it = pending_calls_.find(result.id);
    if (it == pending_calls_.end()) return;
    call = std::move(it->second);
    pending_calls_.erase(it);
  }
  PendingCall::Reply reply;
  reply.ok = result.ok;
  if (result.ok) {
    reply.result = result.result;
  } else {
    const json::Value* message = result.result.get("message");
    reply.failure =
        message && message->is_string() ? message->as_string() : json::to_string(result.result);
  }
  call->reply.set_value(std::move(reply));
}

// ---- announcements and queries ----

void BrowserService::notify_pages_changed() {
  // The main view is compared with what it showed last, whichever page that was, so that
  // losing its page is announced; each detached page with its own last state.
  BrowserState main = view_state_locked(state_.current_page);
  if (state_.announced_main != main) {
    state_.announced_main = main;
    if (setup_.events) setup_.events->state_changed(main);
  }
  for (const auto& [number, page] : state_.pages) {
    if (!page.detached) continue;
    BrowserState state = view_state_locked(number);
    auto it = state_.announced_states.find(number);
    if (it != state_.announced_states.end() && it->second == state) continue;
    state_.announced_states[number] = state;
    if (setup_.events) setup_.events->state_changed(state);
  }
  std::vector<BrowserPageInfo> pages = list_pages_locked();
  if (pages != state_.announced_pages) {
    state_.announced_pages = pages;
    if (setup_.events) setup_.events->pages_changed(pages);
  }
  state_signal_.notify_all();
}

BrowserState BrowserService::view_state_locked(std::optional<uint32_t> view) {
  const PageRecord* record = nullptr;
  if (view) {
    auto it = state_.pages.find(*view);
    if (it != state_.pages.end()) record = &it->second;
  }
  if (record == nullptr) return describe_page(state_.status, state_.error, std::nullopt, nullptr);
  const PageFacts facts = facts_of(*record);
  return describe_page(state_.status, state_.error, view, &facts);
}

std::vector<BrowserPageInfo> BrowserService::list_pages_locked() {
  std::vector<BrowserPageInfo> out;
  for (const auto& [number, page] : state_.pages) {
    BrowserPageInfo info;
    info.id = number;
    info.owner = page.owner;
    info.url = page.url;
    info.title = page.title;
    info.loading = page.loading;
    info.agent = page.agent;
    info.detached = page.detached;
    info.agent_page = std::any_of(
        state_.agent_pages.begin(), state_.agent_pages.end(),
        [&](const auto& entry) { return entry.first == page.owner && entry.second == number; });
    info.holder = page.control.holder;
    info.crashed = page.crashed;
    out.push_back(std::move(info));
  }
  return out;
}

void BrowserService::discard_page_locked(uint32_t page) {
  if (state_.pages.erase(page) != 0 && setup_.views) setup_.views->drop_frame(page);
  std::erase_if(state_.agent_pages, [&](const auto& entry) { return entry.second == page; });
  if (state_.current_page == page) state_.current_page.reset();
}

BrowserStatus BrowserService::status() {
  std::lock_guard guard(state_lock_);
  return state_.status;
}

BrowserState BrowserService::view_state(std::optional<uint32_t> view) {
  std::lock_guard guard(state_lock_);
  return view_state_locked(view);
}

BrowserState BrowserService::current_state() {
  std::lock_guard guard(state_lock_);
  return view_state_locked(state_.current_page);
}

std::vector<BrowserPageInfo> BrowserService::list_pages() {
  std::lock_guard guard(state_lock_);
  return list_pages_locked();
}

std::optional<BrowserPageInfo> BrowserService::page_info(uint32_t page) {
  for (auto& info : list_pages()) {
    if (info.id == page) return info;
  }
  return std::nullopt;
}

uint32_t BrowserService::load_count(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  return it == state_.pages.end() ? 0 : it->second.load_count;
}

bool BrowserService::is_crashed(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  return it != state_.pages.end() && it->second.crashed;
}

bool BrowserService::is_current(uint32_t page) {
  std::lock_guard guard(state_lock_);
  return state_.current_page == page;
}

std::shared_ptr<std::mutex> BrowserService::agent_lock_of(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  return it == state_.pages.end() ? nullptr : it->second.agent_lock;
}

SharedPointerSlot BrowserService::pointer_state_of(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  return it == state_.pages.end() ? nullptr : it->second.pointer;
}

std::shared_ptr<PageLog> BrowserService::page_log_for(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  return it == state_.pages.end() ? std::make_shared<PageLog>() : it->second.log;
}

std::optional<pid_t> BrowserService::host_pid() {
  std::lock_guard guard(state_lock_);
  if (!state_.link) return std::nullopt;
  return state_.link->host_pid();
}

// ---- pages and calls ----

std::shared_ptr<HostLink> BrowserService::link_or_throw() {
  std::lock_guard guard(state_lock_);
  if (!state_.link) throw BrowserError::not_running();
  return state_.link;
}

void BrowserService::send_host_message(const protocol::ToHost& message) {
  auto link = link_or_throw();
  try {
    link->send(message);
  } catch (const HostLinkError& e) {
    throw BrowserError::host_link(e);
  }
}

void BrowserService::send_page_command(uint32_t page, protocol::PageCommand command) {
  send_host_message(protocol::to_host::Page{page, std::move(command)});
}

uint32_t BrowserService::create_page(const PageOwner& owner, bool reuse) {
  Lock lock(state_lock_);
  if (reuse) {
    for (const auto& [who, number] : state_.agent_pages) {
      if (who == owner) {
        const uint32_t existing = number;
        lock.unlock();
        wait_page_created(existing);
        return existing;
      }
    }
  }
  const uint32_t page = state_.next_page++;
  PageRecord record;
  record.owner = owner;
  state_.pages.emplace(page, std::move(record));
  if (reuse) state_.agent_pages.emplace_back(owner, page);
  std::shared_ptr<HostLink> link = state_.link;
  if (!link) {
    discard_page_locked(page);
    throw BrowserError::not_running();
  }
  lock.unlock();
  try {
    link->send(protocol::to_host::CreatePage{page});
    wait_page_created(page);
  } catch (const HostLinkError& e) {
    lock.lock();
    discard_page_locked(page);
    throw BrowserError::host_link(e);
  } catch (const BrowserError&) {
    lock.lock();
    discard_page_locked(page);
    throw;
  }
  for (const char* method : kDomains) {
    try {
      cdp_call(page, method, {}, setup_.times.domain_enable);
    } catch (const BrowserError&) {
    }
  }
  return page;
}

void BrowserService::discard_page(uint32_t page) {
  std::lock_guard guard(state_lock_);
  discard_page_locked(page);
}

BrowserPageInfo BrowserService::open_page(const PageOwner& owner, const std::string& address) {
  const std::string url = normalized_or_throw(address);
  start_browser_host();
  const uint32_t page = create_page(owner, false);
  try {
    send_page_command(page, protocol::command::Navigate{url});
  } catch (const BrowserError&) {
    try {
      close_page(page);
    } catch (const BrowserError&) {
    }
    throw;
  }
  auto info = page_info(page);
  if (!info) throw BrowserError::not_running();
  return *info;
}

BrowserPageInfo BrowserService::new_page(const PageOwner& owner,
                                         const std::optional<std::string>& address) {
  const auto url = normalized_if_given(address);
  start_browser_host();
  const uint32_t page = create_page(owner, false);
  show_page(page);
  if (url) send_page_command(page, protocol::command::Navigate{*url});
  auto info = page_info(page);
  if (!info) throw BrowserError::not_running();
  return *info;
}

BrowserState BrowserService::open_in_current(const std::optional<std::string>& address) {
  const auto url = normalized_if_given(address);
  start_browser_host();
  std::optional<uint32_t> current;
  {
    std::lock_guard guard(state_lock_);
    current = state_.current_page;
  }
  // Without a current page the address is dropped: no page is made for it.
  if (url && current) send_page_command(*current, protocol::command::Navigate{*url});
  return current_state();
}

void BrowserService::navigate_current(const std::string& address) {
  page_nav_action(protocol::command::Navigate{normalized_or_throw(address)});
}

uint32_t BrowserService::agent_page(const PageOwner& owner) {
  start_browser_host();
  return create_page(owner, true);
}

void BrowserService::wait_page_created(uint32_t page) {
  Lock lock(state_lock_);
  const auto deadline = Clock::now() + setup_.times.page_created;
  for (;;) {
    auto it = state_.pages.find(page);
    if (it == state_.pages.end()) throw BrowserError::engine_failed(kEngineStopped);
    if (it->second.created) return;
    if (state_signal_.wait_until(lock, deadline) == std::cv_status::timeout) {
      it = state_.pages.find(page);
      if (it == state_.pages.end()) throw BrowserError::engine_failed(kEngineStopped);
      if (it->second.created) return;
      throw BrowserError::engine_failed(kNoPage);
    }
  }
}

void BrowserService::close_page(uint32_t page) {
  std::shared_ptr<HostLink> link;
  {
    std::lock_guard guard(state_lock_);
    if (!state_.pages.contains(page)) return;
    if (!state_.link) throw BrowserError::not_running();
    link = state_.link;
    discard_page_locked(page);
    notify_pages_changed();
  }
  try {
    link->send(protocol::to_host::ClosePage{page});
  } catch (const HostLinkError& e) {
    throw BrowserError::host_link(e);
  }
}

BrowserState BrowserService::show_page(uint32_t page) {
  std::optional<uint32_t> previous;
  {
    std::lock_guard guard(state_lock_);
    auto it = state_.pages.find(page);
    if (it == state_.pages.end() || !it->second.created) throw BrowserError::not_running();
    previous = std::exchange(state_.current_page, page);
  }
  if (previous && *previous != page) push_visibility(*previous);
  push_visibility(page);
  std::lock_guard guard(state_lock_);
  notify_pages_changed();
  return view_state_locked(page);
}

BrowserState BrowserService::attach_page(uint32_t page) {
  std::optional<uint32_t> previous;
  {
    std::lock_guard guard(state_lock_);
    auto it = state_.pages.find(page);
    if (it == state_.pages.end()) throw BrowserError::not_running();
    if (!it->second.detached) return view_state_locked(page);
    it->second.detached = false;
    previous = std::exchange(state_.current_page, page);
    notify_pages_changed();
  }
  if (previous && *previous != page) push_visibility(*previous);
  push_visibility(page);
  return current_state();
}

void BrowserService::detach_page(uint32_t page) {
  {
    std::lock_guard guard(state_lock_);
    auto it = state_.pages.find(page);
    if (it == state_.pages.end() || !it->second.created) throw BrowserError::not_running();
    it->second.detached = true;
    notify_pages_changed();
  }
  push_visibility(page);
}

void BrowserService::set_agent_rendering(uint32_t page, bool agent_rendering) {
  std::shared_ptr<HostLink> link;
  bool visible = false;
  {
    std::lock_guard guard(state_lock_);
    auto it = state_.pages.find(page);
    if (it == state_.pages.end() || !it->second.created || !state_.link) return;
    visible = agent_rendering || it->second.detached ||
              (state_.current_page == page && state_.main_view_shown);
    link = state_.link;
  }
  try {
    link->send(protocol::to_host::Page{page, protocol::command::Visible{visible}});
  } catch (const HostLinkError&) {
  }
}

void BrowserService::page_nav_action(protocol::PageCommand command) {
  uint32_t page = 0;
  {
    std::lock_guard guard(state_lock_);
    if (!state_.current_page) throw BrowserError::not_running();
    page = *state_.current_page;
    if (auto it = state_.pages.find(page); it != state_.pages.end()) {
      it->second.control.closed_to_agents = true;
    }
  }
  send_page_command(page, std::move(command));
}

void BrowserService::store_thumbnail(uint32_t page, const std::string& png) {
  {
    std::lock_guard guard(state_lock_);
    auto it = state_.pages.find(page);
    if (it == state_.pages.end()) return;
    it->second.thumbnail = png;
    it->second.thumbnail_at = Clock::now();
  }
  if (setup_.events) setup_.events->thumbnail_changed(page, png);
}

std::vector<BrowserThumbnail> BrowserService::thumbnails() {
  std::lock_guard guard(state_lock_);
  std::vector<BrowserThumbnail> out;
  for (const auto& [number, page] : state_.pages) {
    if (page.thumbnail) out.push_back({number, *page.thumbnail});
  }
  return out;
}

void BrowserService::wait_for_load(uint32_t page, uint32_t since,
                                   std::chrono::milliseconds deadline) {
  constexpr auto kLoadBegins = std::chrono::milliseconds(600);
  constexpr auto kLook = std::chrono::milliseconds(100);
  const auto start = Clock::now();
  const SharedPointerSlot pointer = pointer_state_of(page);
  Lock lock(state_lock_);
  for (;;) {
    auto it = state_.pages.find(page);
    if (it == state_.pages.end() || !state_.link) break;
    const uint32_t count = it->second.load_count;
    const bool busy = it->second.loading;
    const auto elapsed = Clock::now() - start;
    // A shown pointer spins while a load it waits for runs.
    if (pointer && pointer->state()) pointer->set_waiting(count != since && busy);
    if ((count == since && elapsed >= kLoadBegins) || (count != since && !busy) ||
        elapsed >= deadline) {
      break;
    }
    const auto left = deadline - std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
    state_signal_.wait_for(lock, std::min<std::chrono::milliseconds>(left, kLook));
  }
  if (pointer) pointer->set_waiting(false);
}

void BrowserService::wait_until_idle(uint32_t page, std::chrono::milliseconds deadline) {
  wait_for_load(page, load_count(page) - 1, deadline);
}

void BrowserService::pause_unless_crashed(uint32_t page, std::chrono::milliseconds duration) {
  bool crashed = false;
  Lock lock(state_lock_);
  state_signal_.wait_for(lock, duration, [&] {
    auto it = state_.pages.find(page);
    crashed = it != state_.pages.end() && it->second.crashed;
    return crashed || it == state_.pages.end() || !state_.link;
  });
  if (crashed) throw BrowserError::page_crashed();
}

json::Value BrowserService::cdp_call(uint32_t page, const std::string& method, json::Value params,
                                     std::chrono::milliseconds time_out) {
  const uint32_t id = next_call_id_.fetch_add(1);
  auto call = std::make_shared<PendingCall>();
  call->page = page;
  auto reply = call->reply.get_future();
  {
    std::lock_guard guard(pending_lock_);
    pending_calls_[id] = std::move(call);
  }
  auto forget = [&] {
    std::lock_guard guard(pending_lock_);
    pending_calls_.erase(id);
  };
  // Checked once the call waits, so that a crash announced meanwhile ends it either way.
  if (is_crashed(page)) {
    forget();
    throw BrowserError::page_crashed();
  }
  try {
    send_page_command(page, protocol::command::Cdp{id, method, std::move(params)});
  } catch (const BrowserError&) {
    forget();
    throw;
  }
  if (reply.wait_for(time_out) == std::future_status::timeout) {
    forget();
    // A result that came in meanwhile has its entry gone and is dropped with this call.
    throw BrowserError::call_timeout();
  }
  PendingCall::Reply answer;
  try {
    answer = reply.get();
  } catch (const std::future_error&) {
    throw BrowserError::not_running();
  }
  if (answer.crashed) throw BrowserError::page_crashed();
  if (!answer.ok) throw BrowserError::call_refused(answer.failure);
  return std::move(answer.result);
}

}  // namespace vesk::desktop::browser
