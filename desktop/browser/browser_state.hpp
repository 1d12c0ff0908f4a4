// What the front end reads about the browser: the service status, the state of a shown page, the
// page list with each page's owner and holder, the event payloads, and the sink through which the
// browser core announces changes without knowing the front end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::browser {
namespace json = vesk::core::json;

enum class BrowserStatus { Stopped, Starting, Running, Failed };
// clang-format off
VESK_JSON_ENUM(BrowserStatus, .module("vesk_ide_lib::browser::browser_state")
    .variants(VESK_UNIT(Stopped).doc(" No engine process: never started, closed, or stopped on purpose."),
              VESK_UNIT(Starting), VESK_UNIT(Running),
              VESK_UNIT(Failed).doc(" The engine could not start or went away; `error` says why.")))
// clang-format on

struct BrowserState {
  BrowserStatus status = BrowserStatus::Stopped;
  std::string url;
  std::string title;
  bool loading = false;
  bool can_go_back = false;
  bool can_go_forward = false;
  std::optional<std::string> error;
  bool detached = false;
  std::optional<uint32_t> page;
  bool crashed = false;
  bool operator==(const BrowserState&) const = default;
};
// clang-format off
VESK_JSON_RECORD(BrowserState, .module("vesk_ide_lib::browser::browser_state")
    .doc(" What the interface shows about the browser: its status and the page it is on.")
    .fields(VESK_FIELD(status), VESK_FIELD(url), VESK_FIELD(title), VESK_FIELD(loading),
            VESK_FIELD(can_go_back), VESK_FIELD(can_go_forward), VESK_FIELD(error),
            VESK_FIELD(detached).doc(" The page is shown in its own window, not in the main one."),
            VESK_FIELD(page).doc(" The page this state describes: the one shown to the person, or the one in its own window.\n"
                                 " None when no page is shown."),
            VESK_FIELD(crashed).doc(" The page's renderer crashed: it shows nothing until it is reloaded.")))
// clang-format on

// The state of a described page. With no page (or an unknown one) only the service's error shows;
// the service's own error wins over the page's last load failure.
struct PageFacts {
  std::string url;
  std::string title;
  bool loading = false;
  bool can_go_back = false;
  bool can_go_forward = false;
  std::optional<std::string> load_error;
  bool detached = false;
  bool crashed = false;
};
BrowserState describe_page(BrowserStatus status, const std::optional<std::string>& service_error,
                           std::optional<uint32_t> page, const PageFacts* facts);

namespace page_owner {
struct Workspace {
  std::string worktree_path;
  bool operator==(const Workspace&) const = default;
};
struct Bot {
  std::string id;
  bool operator==(const Bot&) const = default;
};
}  // namespace page_owner

// Who a page belongs to: a project's worktree or a bot. Equal when the same variant with
// byte-equal text.
struct PageOwner : std::variant<page_owner::Workspace, page_owner::Bot> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(PageOwner, .module("vesk_ide_lib::browser::page_owner")
    .field_rename(json::Rename::Camel)
    .tag("kind")
    .variants(
        VESK_STRUCT_ALT(page_owner::Workspace, VESK_FIELD(worktree_path))
            .doc(" A project's worktree: the pages its own terminals and agents open."),
        VESK_STRUCT_ALT(page_owner::Bot, VESK_FIELD(id))
            .doc(" A bot, which lives outside any project.")))
// clang-format on

enum class Holder { Agent, Person };
// clang-format off
VESK_JSON_ENUM(Holder, .module("vesk_ide_lib::browser::page_control")
    .doc(" Who may act on a page.")
    .variants(VESK_UNIT(Agent), VESK_UNIT(Person)))
// clang-format on

struct BrowserPageInfo {
  uint32_t id = 0;
  PageOwner owner;
  std::string url;
  std::string title;
  bool loading = false;
  std::optional<std::string> agent;
  bool detached = false;
  bool agent_page = false;
  Holder holder = Holder::Agent;
  bool crashed = false;
  bool operator==(const BrowserPageInfo&) const = default;
};
// clang-format off
VESK_JSON_RECORD(BrowserPageInfo, .module("vesk_ide_lib::browser::browser_state")
    .doc(" One page of the engine, as the interface lists it.")
    .fields(VESK_FIELD(id), VESK_FIELD(owner), VESK_FIELD(url), VESK_FIELD(title), VESK_FIELD(loading),
            VESK_FIELD(agent).doc(" The harness of the agent working on this page right now (\"claude\", \"codex\"...), or None."),
            VESK_FIELD(detached).doc(" The tab is in its own window."),
            VESK_FIELD(agent_page).doc(" The owner's agents use this tab."),
            VESK_FIELD(holder).doc(" Who may act on the tab now: the agent, or the person who took it over."),
            VESK_FIELD(crashed).doc(" The tab's page crashed and waits for a reload.")))
// clang-format on

struct BrowserStateChanged {
  BrowserState state;
};
// clang-format off
VESK_JSON_RECORD(BrowserStateChanged, .module("vesk_ide_lib::browser::browser_state")
    .doc(" Sent whenever the browser's state changes.")
    .fields(VESK_FIELD(state)))
// clang-format on

struct BrowserPagesChanged {
  std::vector<BrowserPageInfo> pages;
};
// clang-format off
VESK_JSON_RECORD(BrowserPagesChanged, .module("vesk_ide_lib::browser::browser_state")
    .doc(" Sent when the list of pages changes, for every owner.")
    .fields(VESK_FIELD(pages)))
// clang-format on

struct BrowserControlChanged {
  uint32_t page = 0;
  Holder holder = Holder::Agent;
};
// clang-format off
VESK_JSON_RECORD(BrowserControlChanged, .module("vesk_ide_lib::browser::browser_state")
    .doc(" Sent when the person takes a tab from the agent, or gives it back.")
    .fields(VESK_FIELD(page), VESK_FIELD(holder)))
// clang-format on

struct BrowserThumbnail {
  uint32_t page = 0;
  std::string png;
  bool operator==(const BrowserThumbnail&) const = default;
};
// clang-format off
VESK_JSON_RECORD(BrowserThumbnail, .module("vesk_ide_lib::browser::browser_state")
    .doc(" The last picture of a page, as a PNG at most 240 pixels wide.")
    .fields(VESK_FIELD(page), VESK_FIELD(png).doc(" Base64 of the PNG, without a data URL prefix.")))
// clang-format on

struct BrowserThumbnailChanged {
  uint32_t page = 0;
  std::string png;
};
// clang-format off
VESK_JSON_RECORD(BrowserThumbnailChanged, .module("vesk_ide_lib::browser::browser_state")
    .doc(" Sent when a page has a new picture for the list.")
    .fields(VESK_FIELD(page), VESK_FIELD(png)))
// clang-format on

struct BrowserAgentReleased {};
// clang-format off
VESK_JSON_RECORD(BrowserAgentReleased, .module("vesk_ide_lib::browser::browser_state")
    .doc(" Sent when no agent is in control of the page any more.")
    .fields())
// clang-format on

// How the browser core announces what the person can see. `state_changed` and `pages_changed`
// are called with the service's lock held, so no implementation may call back into the service
// or wait for a thread that needs that lock. Nothing is answered or thrown back.
class BrowserEventSink {
 public:
  virtual ~BrowserEventSink() = default;
  virtual void state_changed(const BrowserState& state) = 0;
  virtual void pages_changed(const std::vector<BrowserPageInfo>& pages) = 0;
  virtual void thumbnail_changed(uint32_t page, const std::string& png) = 0;
  virtual void agent_released() = 0;
  virtual void control_changed(uint32_t page, Holder holder) = 0;
};

// The desktop's sink: each call copies its payload into a queue and returns; one task of the
// blocking pool at a time sends the queued events in order, so a caller never waits for the
// shell. An event that cannot be sent is dropped.
class AppBrowserEventSink : public BrowserEventSink {
 public:
  explicit AppBrowserEventSink(ipc::AppHandle& app);

  void state_changed(const BrowserState& state) override;
  void pages_changed(const std::vector<BrowserPageInfo>& pages) override;
  void thumbnail_changed(uint32_t page, const std::string& png) override;
  void agent_released() override;
  void control_changed(uint32_t page, Holder holder) override;

 private:
  struct Queue;
  template <class Payload>
  void enqueue(Payload payload);

  ipc::AppHandle& app_;
  std::shared_ptr<Queue> queue_;
};

// Records the five payloads of the sink's events in the registry.
void declare_browser_events(ipc::EventRegistry& registry);

}  // namespace vesk::desktop::browser
