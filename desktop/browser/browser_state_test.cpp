#include "desktop/browser/browser_state.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/tasks/blocking_pool.hpp"

namespace vesk::desktop::browser {
namespace {

TEST(BrowserState, JsonFormsTheFrontEndReads) {
  const PageFacts facts{"http://127.0.0.1/a", "A", true, true, false, "net::ERR_FAILED", true};
  BrowserPageInfo info{7,
                       page_owner::Workspace{"/w/one"},
                       "http://x/",
                       "X",
                       false,
                       "claude",
                       false,
                       true,
                       Holder::Person,
                       true};
  struct Case {
    std::string name;
    std::string json;
    std::string expected;
  };
  const Case cases[] = {
      {"no page shown",
       json::to_string(describe_page(BrowserStatus::Running, std::nullopt, std::nullopt, &facts)),
       R"({"status":"running","url":"","title":"","loading":false,"canGoBack":false,)"
       R"("canGoForward":false,"error":null,"detached":false,"page":null,"crashed":false})"},
      {"unknown page, service error",
       json::to_string(describe_page(BrowserStatus::Failed, "it failed", 3, nullptr)),
       R"({"status":"failed","url":"","title":"","loading":false,"canGoBack":false,)"
       R"("canGoForward":false,"error":"it failed","detached":false,"page":3,"crashed":false})"},
      {"service error wins over load failure",
       json::to_string(describe_page(BrowserStatus::Failed, "it failed", 2, &facts)),
       R"({"status":"failed","url":"http://127.0.0.1/a","title":"A","loading":true,)"
       R"("canGoBack":true,"canGoForward":false,"error":"it failed","detached":true,"page":2,)"
       R"("crashed":false})"},
      {"load failure alone",
       json::to_string(describe_page(BrowserStatus::Running, std::nullopt, 2, &facts).error),
       R"("net::ERR_FAILED")"},
      {"page info", json::to_string(info),
       R"({"id":7,"owner":{"kind":"workspace","worktreePath":"/w/one"},"url":"http://x/",)"
       R"("title":"X","loading":false,"agent":"claude","detached":false,"agentPage":true,)"
       R"("holder":"person","crashed":true})"},
      {"bot owner", json::to_string(PageOwner{page_owner::Bot{"helper"}}),
       R"({"kind":"bot","id":"helper"})"},
      {"control", json::to_string(BrowserControlChanged{4, Holder::Agent}),
       R"({"page":4,"holder":"agent"})"},
      {"released names no page", json::to_string(BrowserAgentReleased{}), "{}"},
      {"thumbnail", json::to_string(BrowserThumbnail{1, "iVBORw0KGgo="}),
       R"({"page":1,"png":"iVBORw0KGgo="})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json, c.expected) << c.name;

  EXPECT_EQ(json::from_str<PageOwner>(R"({"kind":"workspace","worktreePath":"/w"})"),
            PageOwner{page_owner::Workspace{"/w"}});
  EXPECT_NE(PageOwner{page_owner::Workspace{"a"}}, PageOwner{page_owner::Bot{"a"}});
  EXPECT_THROW(json::from_str<Holder>(R"("Person")"), json::Error);
}

// An application handle whose front end records what it is sent, and can be held shut.
struct Front {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;
  std::vector<std::pair<std::string, std::string>> sent;
  core::tasks::BlockingPool pool;
  ipc::AppHandle app{pool};

  Front() {
    auto registry = std::make_shared<ipc::EventRegistry>();
    declare_browser_events(*registry);
    app.states().manage(registry);
    app.set_broadcast([this](std::string_view name, const json::Value& payload,
                             const std::optional<std::string>&) -> std::optional<std::string> {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return open; });
      sent.emplace_back(std::string(name), json::to_string(payload));
      changed.notify_all();
      return std::nullopt;
    });
  }
  void set_open(bool value) {
    std::lock_guard lock(mutex);
    open = value;
    changed.notify_all();
  }
  std::vector<std::pair<std::string, std::string>> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return sent.size() >= count; });
    return sent;
  }
};

TEST(BrowserEventSink, CallsOnlyQueueAndTheFrontEndGetsTheEventsInOrder) {
  Front front;
  AppBrowserEventSink sink(front.app);
  front.set_open(false);  // the shell is stuck: no call may wait for it
  BrowserState state;
  state.page = 1;
  sink.state_changed(state);
  sink.pages_changed({BrowserPageInfo{1, page_owner::Bot{"b"}}});
  sink.thumbnail_changed(1, "AAAA");
  sink.control_changed(1, Holder::Person);
  sink.agent_released();
  front.set_open(true);

  const auto sent = front.wait_for(5);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"browser-state-changed", json::to_string(BrowserStateChanged{state})},
      {"browser-pages-changed",
       R"({"pages":[{"id":1,"owner":{"kind":"bot","id":"b"},"url":"","title":"","loading":false,)"
       R"("agent":null,"detached":false,"agentPage":false,"holder":"agent","crashed":false}]})"},
      {"browser-thumbnail-changed", R"({"page":1,"png":"AAAA"})"},
      {"browser-control-changed", R"({"page":1,"holder":"person"})"},
      {"browser-agent-released", "{}"},
  };
  EXPECT_EQ(sent, expected);
}

TEST(BrowserEventSink, AfterShutdownEventsAreDroppedWithoutWaiting) {
  Front front;
  AppBrowserEventSink sink(front.app);
  sink.agent_released();
  front.wait_for(1);
  front.pool.shutdown();
  sink.control_changed(1, Holder::Agent);  // the pool refuses the task: the queue is dropped
  sink.agent_released();                   // and a later call is not stuck behind it
  EXPECT_EQ(front.wait_for(1).size(), 1u);
}

}  // namespace
}  // namespace vesk::desktop::browser
