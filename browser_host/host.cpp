#include "browser_host/host.hpp"

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "browser_host/input_calls.hpp"
#include "browser_host/jpeg_frame.hpp"
#include "core/text/base64.hpp"

namespace vesk::browser_host {
namespace {

namespace protocol = browser_protocol;

json::Value object(std::initializer_list<json::Object::Entry> entries) {
  return json::Value(json::Object(entries));
}

const std::string& text_of(const json::Value& v, std::string_view key) {
  static const std::string none;
  const json::Value* found = v.is_object() ? v.get(key) : nullptr;
  return found && found->is_string() ? found->as_string() : none;
}

// The message of a failed call's error object.
std::string failure_text(const CdpAnswer& answer) {
  const std::string& message = text_of(answer.result, "message");
  return message.empty() ? json::to_string(answer.result) : message;
}

// Chromium's target info follows a document's title, but it announces a change only with a
// navigation, not when a script sets document.title. A watcher in a world of its own (no page
// script sees it) rings when the title differs from the last one it saw; the target info is then
// asked for.
constexpr const char* kTitleWorld = "vesk-title";
constexpr const char* kTitleBinding = "__veskTitleChanged";
constexpr const char* kTitleWatcher = R"js((() => {
  let last = null;
  const check = () => {
    const title = document.title;
    if (title === last) return;
    last = title;
    __veskTitleChanged("");
  };
  new MutationObserver(check).observe(document, { subtree: true, childList: true, characterData: true });
})();)js";

// How long a shown page may go without a frame after a screencast start or a finished load.
constexpr std::chrono::milliseconds kFrameWait{500};

}  // namespace

void Host::start() {
  watcher_ = std::jthread([this](std::stop_token stop) {
    ::pthread_setname_np(::pthread_self(), "frame-watch");
    watch_frames(stop);
  });
  cdp_.call("Browser.setDownloadBehavior", object({{"behavior", "deny"}, {"eventsEnabled", true}}));
  cdp_.call("Target.setDiscoverTargets", object({{"discover", true}}), "",
            [this](const CdpAnswer&) { end_.send(protocol::from_host::Ready{}); });
}

bool Host::handle(const protocol::ToHost& message) {
  if (std::holds_alternative<protocol::to_host::Shutdown>(message)) return false;
  if (const auto* create = std::get_if<protocol::to_host::CreatePage>(&message)) {
    create_page(create->page);
  } else if (const auto* close = std::get_if<protocol::to_host::ClosePage>(&message)) {
    std::string target;
    std::vector<protocol::command::Cdp> held;
    {
      std::lock_guard guard(lock_);
      auto found = pages_.find(close->page);
      if (found == pages_.end()) return true;
      target = found->second.target;
      held = std::move(found->second.held_calls);
      pages_.erase(found);
    }
    answer_gone(close->page, held);
    cdp_.call("Target.closeTarget", object({{"targetId", target}}));
  } else if (const auto* done = std::get_if<protocol::to_host::FrameDone>(&message)) {
    std::lock_guard guard(lock_);
    if (done->slot < slot_busy_.size()) slot_busy_[done->slot] = false;
  } else if (const auto* page = std::get_if<protocol::to_host::Page>(&message)) {
    page_command(page->page, page->command);
  }
  return true;
}

void Host::create_page(uint32_t id) {
  cdp_.call("Target.createTarget", object({{"url", "about:blank"}}), "",
            [this, id](const CdpAnswer& answer) {
              const std::string& target = text_of(answer.result, "targetId");
              if (!answer.ok || target.empty()) {
                std::fprintf(stderr, "vesk-browser-host: no page: %s\n",
                             failure_text(answer).c_str());
                end_.send(protocol::from_host::PageClosed{id});
                return;
              }
              attach_page(id, target);
            });
}

void Host::attach_page(uint32_t id, const std::string& target) {
  cdp_.call("Target.attachToTarget", object({{"targetId", target}, {"flatten", true}}), "",
            [this, id, target](const CdpAnswer& answer) {
              const std::string& session = text_of(answer.result, "sessionId");
              if (!answer.ok || session.empty()) {
                cdp_.call("Target.closeTarget", object({{"targetId", target}}));
                end_.send(protocol::from_host::PageClosed{id});
                return;
              }
              Page page;
              page.id = id;
              page.target = target;
              page.session = session;
              {
                std::lock_guard guard(lock_);
                pages_[id] = page;
              }
              set_up_page(page);
              end_.send(protocol::from_host::PageCreated{id});
              send_event(id, protocol::event::DevToolsAttached{});
            });
}

void Host::page_command(uint32_t id, const protocol::PageCommand& command) {
  Page page;
  {
    std::lock_guard guard(lock_);
    auto found = pages_.find(id);
    if (found == pages_.end()) {
      // A call for a page that is gone still gets its one answer.
      if (const auto* cdp = std::get_if<protocol::command::Cdp>(&command)) {
        end_.send(protocol::from_host::Page{
            id, protocol::event::CdpResult{cdp->id, false,
                                           object({{"message", "there is no such page"}})}});
      }
      return;
    }
    if (const auto* resize = std::get_if<protocol::command::Resize>(&command)) {
      found->second.width = resize->width;
      found->second.height = resize->height;
      found->second.scale = std::isfinite(resize->scale) && resize->scale > 0 ? resize->scale : 1;
    } else if (const auto* visible = std::get_if<protocol::command::Visible>(&command)) {
      found->second.visible = visible->visible;
    } else if (const auto* navigate = std::get_if<protocol::command::Navigate>(&command)) {
      found->second.asked = navigate->url;
    }
    page = found->second;
  }
  const std::string& session = page.session;
  namespace cmd = protocol::command;
  if (std::holds_alternative<cmd::Resize>(command)) set_metrics(page);
  if (std::holds_alternative<cmd::Resize>(command) || std::holds_alternative<cmd::Visible>(command))
    return screencast(id);
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        namespace cmd = protocol::command;
        if constexpr (std::is_same_v<C, cmd::Navigate>) {
          cdp_.call("Page.navigate", object({{"url", c.url}}), session,
                    [this, id, url = c.url](const CdpAnswer& answer) {
                      const std::string message =
                          answer.ok ? text_of(answer.result, "errorText") : failure_text(answer);
                      if (!message.empty())
                        send_event(id, protocol::event::LoadFailed{url, message});
                    });
        } else if constexpr (std::is_same_v<C, cmd::Reload>) {
          cdp_.call("Page.reload", object({{"ignoreCache", c.ignore_cache}}), session);
        } else if constexpr (std::is_same_v<C, cmd::Back>) {
          go_in_history(session, -1);
        } else if constexpr (std::is_same_v<C, cmd::Forward>) {
          go_in_history(session, 1);
        } else if constexpr (std::is_same_v<C, cmd::Stop>) {
          cdp_.call("Page.stopLoading", json::Value(), session);
        } else if constexpr (std::is_same_v<C, cmd::Focus>) {
          cdp_.call("Emulation.setFocusEmulationEnabled", object({{"enabled", c.focused}}),
                    session);
        } else if constexpr (std::is_same_v<C, cmd::Cdp>) {
          {
            // A call after input waits until the page has taken that input: a read right after
            // a click must see the click.
            std::lock_guard guard(lock_);
            auto found = pages_.find(id);
            if (found != pages_.end() && found->second.inputs_in_flight > 0) {
              found->second.held_calls.push_back(c);
              return;
            }
          }
          send_cdp(id, session, c);
        } else {
          for (CdpCall& call : input_calls(command)) send_input(id, session, std::move(call));
        }
      },
      static_cast<const protocol::PageCommand::variant&>(command));
}

namespace {

json::Value metrics_of(uint32_t width, uint32_t height, float scale) {
  return object({{"width", width},
                 {"height", height},
                 {"deviceScaleFactor", static_cast<double>(scale)},
                 {"mobile", false}});
}

}  // namespace

void Host::send_cdp(uint32_t id, const std::string& session,
                    const protocol::command::Cdp& call) {
  const bool sent = cdp_.call(
      call.method, call.params, session, [this, id, number = call.id](const CdpAnswer& answer) {
        end_.send(protocol::from_host::Page{
            id, protocol::event::CdpResult{number, answer.ok, answer.result}});
      });
  if (!sent) {
    end_.send(protocol::from_host::Page{
        id, protocol::event::CdpResult{call.id, false,
                                       object({{"message", "the browser engine is gone"}})}});
  }
}

void Host::send_input(uint32_t id, const std::string& session, CdpCall call) {
  {
    std::lock_guard guard(lock_);
    if (auto found = pages_.find(id); found != pages_.end()) ++found->second.inputs_in_flight;
  }
  // Chromium answers an input event once the page has handled it; every answer, also a refusal
  // or the engine's end, releases the calls held behind it.
  const auto taken = [this, id, session](const CdpAnswer&) {
    std::vector<protocol::command::Cdp> held;
    {
      std::lock_guard guard(lock_);
      auto found = pages_.find(id);
      if (found == pages_.end() || found->second.inputs_in_flight == 0) return;
      if (--found->second.inputs_in_flight > 0) return;
      held.swap(found->second.held_calls);
    }
    for (const auto& call : held) send_cdp(id, session, call);
  };
  if (!cdp_.call(call.method, std::move(call.params), session, taken)) taken(CdpAnswer{});
}

void Host::set_metrics(const Page& page) {
  cdp_.call("Emulation.setDeviceMetricsOverride", metrics_of(page.width, page.height, page.scale),
            page.session);
}

void Host::set_up_page(const Page& page) {
  send_setup_call(page.id, page.session, "Page.enable", json::Value());
  send_setup_call(page.id, page.session, "Runtime.addBinding",
                  object({{"name", kTitleBinding}, {"executionContextName", kTitleWorld}}));
  send_setup_call(page.id, page.session, "Page.addScriptToEvaluateOnNewDocument",
                  object({{"source", kTitleWatcher}, {"worldName", kTitleWorld}}));
  send_setup_call(page.id, page.session, "Page.setInterceptFileChooserDialog",
                  object({{"enabled", true}}));
  send_setup_call(page.id, page.session, "Emulation.setDeviceMetricsOverride",
                  metrics_of(page.width, page.height, page.scale));
}

void Host::send_setup_call(uint32_t id, const std::string& session, std::string method,
                           json::Value params) {
  json::Value kept = params;
  cdp_.call(method, std::move(params), session,
            [this, id, method, kept = std::move(kept)](const CdpAnswer& answer) mutable {
              if (answer.ok) return;
              std::lock_guard guard(lock_);
              auto page = pages_.find(id);
              if (page == pages_.end()) return;
              // The size may have changed since: the retry sends the page's size then.
              if (method == "Emulation.setDeviceMetricsOverride") kept = json::Value();
              page->second.setup_refused.emplace_back(method, std::move(kept));
            });
}

void Host::retry_refused_setup(uint32_t id) {
  std::vector<std::pair<std::string, json::Value>> refused;
  std::string session;
  json::Value metrics;
  {
    std::lock_guard guard(lock_);
    auto page = pages_.find(id);
    if (page == pages_.end() || page->second.setup_refused.empty()) return;
    refused.swap(page->second.setup_refused);
    session = page->second.session;
    metrics = metrics_of(page->second.width, page->second.height, page->second.scale);
  }
  for (auto& [method, params] : refused) {
    if (method == "Emulation.setDeviceMetricsOverride") params = metrics;
    send_setup_call(id, session, std::move(method), std::move(params));
  }
}

void Host::screencast(uint32_t id, bool again) {
  std::string session;
  bool stop = false;
  uint64_t width = 0;
  uint64_t height = 0;
  {
    std::lock_guard guard(lock_);
    auto found = pages_.find(id);
    if (found == pages_.end()) return;
    Page& page = found->second;
    const auto device = [&](uint32_t css) {
      return static_cast<uint64_t>(std::lround(css * static_cast<double>(page.scale)));
    };
    width = device(page.width);
    height = device(page.height);
    session = page.session;
    if (!page.visible) {
      if (!page.casting) return;
      page.casting = false;
      page.frame_due.reset();
      width = 0;
    } else {
      // Restarting a screencast that runs at this size would only risk its frames: Chromium
      // may answer just the first of two quick starts.
      if (page.casting && page.cast_width == width && page.cast_height == height && !again) return;
      stop = page.casting;
      page.casting = true;
      page.cast_width = width;
      page.cast_height = height;
      if (!again) page.frame_asks = 0;
      expect_frame_locked(page);
    }
  }
  if (width == 0 || stop) cdp_.call("Page.stopScreencast", json::Value(), session);
  if (width == 0) return;
  cdp_.call("Page.startScreencast",
            object({{"format", "jpeg"},
                    {"quality", 80},
                    {"maxWidth", width},
                    {"maxHeight", height},
                    {"everyNthFrame", 1}}),
            session);
}

void Host::expect_frame_locked(Page& page) {
  page.frame_due = Clock::now() + kFrameWait;
  watch_changed_ = true;
  watch_signal_.notify_all();
}

void Host::watch_frames(std::stop_token stop) {
  std::unique_lock lock(lock_);
  while (!stop.stop_requested()) {
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    std::vector<std::pair<uint32_t, int>> late;
    for (auto& [id, page] : pages_) {
      if (!page.frame_due) continue;
      if (*page.frame_due > now) {
        next = next ? std::min(*next, *page.frame_due) : *page.frame_due;
        continue;
      }
      page.frame_due.reset();
      if (page.visible && !page.crashed && page.frame_asks < 2) {
        late.emplace_back(id, ++page.frame_asks);
      }
    }
    if (!late.empty()) {
      lock.unlock();
      for (const auto& [id, ask] : late) {
        if (ask == 1) {
          screencast(id, true);
          continue;
        }
        std::string session;
        {
          std::lock_guard guard(lock_);
          auto found = pages_.find(id);
          if (found == pages_.end()) continue;
          session = found->second.session;
        }
        cdp_.call("Page.captureScreenshot", object({{"format", "jpeg"}, {"quality", 80}}), session,
                  [this, id](const CdpAnswer& answer) {
                    if (answer.ok) deliver_picture(id, text_of(answer.result, "data"));
                  });
      }
      lock.lock();
      continue;
    }
    watch_changed_ = false;
    const auto changed = [this] { return watch_changed_; };
    if (next) {
      watch_signal_.wait_until(lock, stop, *next, changed);
    } else {
      watch_signal_.wait(lock, stop, changed);
    }
  }
}

void Host::go_in_history(const std::string& session, int step) {
  cdp_.call("Page.getNavigationHistory", json::Value(), session,
            [this, session, step](const CdpAnswer& answer) {
              const json::Value* index =
                  answer.result.is_object() ? answer.result.get("currentIndex") : nullptr;
              const json::Value* entries =
                  answer.result.is_object() ? answer.result.get("entries") : nullptr;
              if (!answer.ok || !index || !index->is_number() || !entries || !entries->is_array())
                return;
              const auto to = static_cast<int64_t>(index->number_as_f64()) + step;
              if (to < 0 || to >= static_cast<int64_t>(entries->as_array().size())) return;
              const json::Value* entry = entries->as_array()[static_cast<size_t>(to)].get("id");
              if (!entry) return;
              cdp_.call("Page.navigateToHistoryEntry", object({{"entryId", *entry}}), session);
            });
}

void Host::report_history(uint32_t id, const std::string& session, bool loading) {
  cdp_.call("Page.getNavigationHistory", json::Value(), session,
            [this, id, loading](const CdpAnswer& answer) {
              bool back = false;
              bool forward = false;
              std::string address;
              const json::Value* index =
                  answer.result.is_object() ? answer.result.get("currentIndex") : nullptr;
              const json::Value* entries =
                  answer.result.is_object() ? answer.result.get("entries") : nullptr;
              if (answer.ok && index && index->is_number() && entries && entries->is_array()) {
                const auto at = static_cast<int64_t>(index->number_as_f64());
                const auto& list = entries->as_array();
                back = at > 0;
                forward = at + 1 < static_cast<int64_t>(list.size());
                // The current entry has the document's title once it is parsed; an entry without
                // one leaves the target's title (its address, as Chromium names untitled pages).
                if (at >= 0 && at < static_cast<int64_t>(list.size())) {
                  const json::Value& entry = list[static_cast<size_t>(at)];
                  address = text_of(entry, "url");
                  if (!text_of(entry, "title").empty()) {
                    update_title_and_address(id, text_of(entry, "title"), text_of(entry, "url"));
                  }
                }
              }
              if (!loading) retry_refused_setup(id);
              if (!loading && ends_crash(id, address)) {
                send_event(id, protocol::event::CdpEvent{"Inspector.targetReloadedAfterCrash",
                                                         json::Value(json::Object{})});
              }
              send_event(id, protocol::event::Loading{loading, back, forward});
            });
}

bool Host::ends_crash(uint32_t id, const std::string& address) {
  const auto blank = [](const std::string& url) { return url.empty() || url == "about:blank"; };
  std::lock_guard guard(lock_);
  auto page = pages_.find(id);
  if (page == pages_.end() || !page->second.crashed || !page->second.loading_since_crash) {
    return false;
  }
  // A blank page is the page's own only when it was sent to none.
  if (blank(address) && !blank(page->second.asked)) return false;
  page->second.crashed = false;
  return true;
}

void Host::answer_gone(uint32_t id, const std::vector<protocol::command::Cdp>& calls) {
  for (const auto& call : calls) {
    end_.send(protocol::from_host::Page{
        id, protocol::event::CdpResult{call.id, false,
                                       object({{"message", "there is no such page"}})}});
  }
}

void Host::send_event(uint32_t id, protocol::PageEvent event) {
  end_.send(protocol::from_host::Page{id, std::move(event)});
}

void Host::notice(uint32_t id, protocol::NoticeKind kind, std::string text) {
  send_event(id, protocol::event::Notice{kind, std::move(text)});
}

std::optional<uint32_t> Host::page_of_session(const std::string& session) {
  std::lock_guard guard(lock_);
  for (const auto& [id, page] : pages_) {
    if (page.session == session) return id;
  }
  return std::nullopt;
}

std::optional<uint32_t> Host::page_of_target(const std::string& target) {
  std::lock_guard guard(lock_);
  for (const auto& [id, page] : pages_) {
    if (page.target == target) return id;
  }
  return std::nullopt;
}

void Host::on_frame(uint32_t id, const std::string& session, const json::Value& params) {
  if (const json::Value* number = params.get("sessionId")) {
    cdp_.call("Page.screencastFrameAck", object({{"sessionId", *number}}), session);
  }
  deliver_picture(id, text_of(params, "data"));
}

void Host::deliver_picture(uint32_t id, const std::string& base64) {
  std::optional<uint8_t> slot;
  {
    std::lock_guard guard(lock_);
    auto page = pages_.find(id);
    if (page == pages_.end() || !page->second.visible) return;
    for (uint8_t s = 0; s < slot_busy_.size(); ++s) {
      if (!slot_busy_[s]) {
        slot_busy_[s] = true;
        slot = s;
        break;
      }
    }
  }
  // No free slot: the frame is dropped, and a frame still awaited stays awaited.
  if (!slot) return;
  const std::optional<std::string> jpeg = core::text::decode_base64_strict(base64);
  FrameSize size;
  if (!jpeg || !decode_jpeg_bgra(*jpeg, end_.slot(*slot), protocol::kSlotBytes, size)) {
    std::lock_guard guard(lock_);
    slot_busy_[*slot] = false;
    return;
  }
  {
    std::lock_guard guard(lock_);
    if (auto page = pages_.find(id); page != pages_.end()) {
      page->second.frame_due.reset();
      page->second.frame_asks = 0;
      page->second.painted_since_load = true;
    }
  }
  send_event(id, protocol::event::Frame{*slot, size.width, size.height});
}

void Host::on_target_info(const json::Value& info) {
  if (auto id = page_of_target(text_of(info, "targetId"))) {
    // The target's address or title changed: a renderer serves it again, so what it refused
    // while it had none is sent once more. The browser's own event, it comes also when the page
    // events were among the refused calls.
    retry_refused_setup(*id);
    update_title_and_address(*id, text_of(info, "title"), text_of(info, "url"));
  }
}

void Host::follow_target_info(uint32_t id) {
  std::string target;
  {
    std::lock_guard guard(lock_);
    auto page = pages_.find(id);
    if (page == pages_.end()) return;
    target = page->second.target;
  }
  cdp_.call(
      "Target.getTargetInfo", object({{"targetId", target}}), "", [this](const CdpAnswer& answer) {
        const json::Value* info =
            answer.ok && answer.result.is_object() ? answer.result.get("targetInfo") : nullptr;
        if (info) on_target_info(*info);
      });
}

void Host::update_title_and_address(uint32_t id, const std::string& title, const std::string& url) {
  bool new_title = false;
  bool new_url = false;
  {
    std::lock_guard guard(lock_);
    auto page = pages_.find(id);
    if (page == pages_.end()) return;
    new_title = page->second.title != title;
    new_url = page->second.url != url;
    page->second.title = title;
    page->second.url = url;
  }
  if (new_url) send_event(id, protocol::event::Address{url});
  if (new_title) send_event(id, protocol::event::Title{title});
}

void Host::forget_target(const std::string& target) {
  const std::optional<uint32_t> id = page_of_target(target);
  if (!id) return;
  std::vector<protocol::command::Cdp> held;
  {
    std::lock_guard guard(lock_);
    auto found = pages_.find(*id);
    if (found == pages_.end()) return;
    held = std::move(found->second.held_calls);
    pages_.erase(found);
  }
  answer_gone(*id, held);
  end_.send(protocol::from_host::PageClosed{*id});
}

void Host::on_event(const std::string& method, const json::Value& params,
                    const std::string& session) {
  if (session.empty()) {
    if (method == "Target.targetInfoChanged") {
      if (const json::Value* info = params.get("targetInfo")) on_target_info(*info);
    } else if (method == "Target.targetCreated") {
      const json::Value* info = params.get("targetInfo");
      if (!info) return;
      const std::string& opener = text_of(*info, "openerId");
      if (opener.empty() || text_of(*info, "type") != "page") return;
      // A window the page opened: closed at once.
      cdp_.call("Target.closeTarget", object({{"targetId", text_of(*info, "targetId")}}));
      if (auto id = page_of_target(opener)) {
        notice(*id, protocol::NoticeKind::Popup,
               "refused a popup window for " + text_of(*info, "url"));
      }
    } else if (method == "Target.targetDestroyed") {
      forget_target(text_of(params, "targetId"));
    } else if (method == "Target.detachedFromTarget") {
      forget_target(text_of(params, "targetId"));
    } else if (method == "Browser.downloadWillBegin") {
      if (auto id = page_of_target(text_of(params, "frameId"))) {
        notice(*id, protocol::NoticeKind::Download,
               "refused a download of " + text_of(params, "url"));
      }
    }
    return;
  }
  const std::optional<uint32_t> id = page_of_session(session);
  if (!id) return;
  if (method == "Page.screencastFrame") return on_frame(*id, session, params);
  if (method == "Page.screencastVisibilityChanged") return;
  if (method == "Runtime.bindingCalled" && text_of(params, "name") == kTitleBinding) {
    return follow_target_info(*id);
  }
  if (method == "Inspector.targetCrashed") {
    std::lock_guard guard(lock_);
    if (auto page = pages_.find(*id); page != pages_.end()) {
      page->second.crashed = true;
      page->second.loading_since_crash = false;
      page->second.frame_due.reset();
    }
  }
  // Chromium's new renderer after a crash may hold only a blank page: the crash is over, and said
  // so, once a later load ends at the page's own address (report_history).
  if (method == "Inspector.targetReloadedAfterCrash") return;
  if (method == "Page.javascriptDialogOpening") {
    cdp_.call("Page.handleJavaScriptDialog", object({{"accept", false}}), session);
    notice(*id, protocol::NoticeKind::Dialog,
           "dismissed a " + text_of(params, "type") + " dialog: " + text_of(params, "message"));
  } else if (method == "Page.fileChooserOpened") {
    notice(*id, protocol::NoticeKind::FileChooser, "refused a file chooser");
  } else if (method == "Page.frameStartedLoading" || method == "Page.frameStoppedLoading" ||
             method == "Page.navigatedWithinDocument") {
    const std::string& frame = text_of(params, "frameId");
    bool main_frame = false;
    {
      std::lock_guard guard(lock_);
      if (auto page = pages_.find(*id); page != pages_.end() && frame == page->second.target) {
        main_frame = true;
        Page& shown = page->second;
        // A finished load that brought no frame to a shown page waits for one.
        if (method == "Page.frameStartedLoading") {
          shown.painted_since_load = false;
          if (shown.crashed) shown.loading_since_crash = true;
        } else if (method == "Page.frameStoppedLoading" && shown.casting &&
                   !shown.painted_since_load) {
          shown.frame_asks = 0;
          expect_frame_locked(shown);
        }
      }
    }
    if (main_frame) report_history(*id, session, method == "Page.frameStartedLoading");
  }
  send_event(*id, protocol::event::CdpEvent{method, params});
}

}  // namespace vesk::browser_host
