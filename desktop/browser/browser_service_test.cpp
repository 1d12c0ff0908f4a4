// The browser service over the scripted fake host (its failures, pages, calls and close) and over
// the real vesk-browser-host driving Chromium on a loopback page.
#include "desktop/browser/browser_service.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "browser_protocol/host_exit.hpp"
#include "desktop/browser/engine_files.hpp"
#include "desktop/browser/testing/loopback_page.hpp"
#include "desktop/browser/testing/service_fixture.hpp"
#include "testing/child_processes.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::browser {
namespace {

namespace json = core::json;
using namespace std::chrono_literals;
using namespace testing;

TEST_F(BrowserServiceTest, FailedStartsSayWhyAnnounceItAndLeaveNothing) {
  const std::string program = host_program_path(home()).string();
  struct Row {
    std::string engine;  // "none", "busy", "protocol 2", a fake host mode, or "no chromium"
    std::string error;
    std::string announced;  // the state's error
  };
  const std::string missing = "the browser engine is not installed (expected " + program +
                              "); install it in Vesk's settings, under Browser";
  const std::string outdated = "the browser engine at " + program +
                               " is out of date for this Vesk; update it in Vesk's settings, "
                               "under Browser";
  const std::string exited = HostLinkError::exited_before_connect(1 << 8).what();
  const std::string killed = HostLinkError::exited_before_connect(SIGKILL).what();
  const std::string never = HostLinkError::connect_timeout(2).what();
  const std::string chromium(browser_protocol::kChromiumMissing);
  const std::vector<Row> rows = {
      {"none", missing, missing},
      {"protocol 2", outdated, outdated},
      {"exit1", exited, exited},
      {"signal", killed, killed},
      {"never", never, never},
      {"silent", "the browser engine failed: the browser engine did not become ready",
       "the browser engine did not become ready"},
      {"no chromium", "the browser engine failed: " + chromium, chromium},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.engine);
    std::filesystem::remove_all(home());
    if (row.engine == "protocol 2") {
      install_fake("echo");
      install_engine(std::string(VESK_FAKE_BROWSER_HOST) + " echo", 2);
    } else if (row.engine == "no chromium") {
      install_engine(std::string("env VESK_CHROMIUM=/nonexistent/chromium ") + VESK_BROWSER_HOST);
    } else if (row.engine != "none") {
      install_fake(row.engine);
    }
    auto browser = service();
    EXPECT_EQ(error_of([&] { browser->start_browser_host(); }), row.error);
    EXPECT_EQ(browser->status(), BrowserStatus::Failed);
    const auto announced = sink_->last_state();
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->status, BrowserStatus::Failed);
    EXPECT_EQ(announced->error, row.announced);
    EXPECT_EQ(announced->page, std::nullopt);
    EXPECT_FALSE(browser->host_pid());
    EXPECT_TRUE(std::filesystem::is_empty(parent()));
  }

  // While an engine install holds its mark nothing is launched.
  install_fake("echo");
  const size_t before = launches();
  auto browser = service([] { return true; });
  EXPECT_EQ(error_of([&] { browser->start_browser_host(); }), EngineInstallError::busy().what());
  EXPECT_EQ(launches(), before);
}

TEST_F(BrowserServiceTest, PagesCallsAndCloseOverOneHostAtATime) {
  install_fake("echo");
  auto browser = service();
  // Two starts at once launch one host.
  auto other = std::async(std::launch::async, [&] { browser->start_browser_host(); });
  browser->start_browser_host();
  other.get();
  EXPECT_EQ(launches(), 1u);
  EXPECT_EQ(browser->status(), BrowserStatus::Running);

  EXPECT_EQ(browser->create_page(kOwner, false), 1u);
  EXPECT_EQ(browser->agent_page(kOwner), 2u);
  EXPECT_EQ(browser->agent_page(kOwner), 2u);  // the owner's agent page is reused
  EXPECT_EQ(launches(), 1u);
  const auto pages = browser->list_pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages[0].agent_page);
  EXPECT_TRUE(pages[1].agent_page);

  EXPECT_EQ(json::to_string(browser->cdp_call(2, "DOM.enable", {}, 5s)),
            R"({"method":"DOM.enable"})");
  EXPECT_EQ(error_of([&] { browser->cdp_call(2, "Fail.me", {}, 5s); }),
            "the page refused the call: no");

  browser->close_page(2);
  browser->close_page(2);  // gone already: nothing to do
  ASSERT_EQ(browser->list_pages().size(), 1u);

  const auto host = browser->host_pid();
  ASSERT_TRUE(host);
  browser->close_browser();
  EXPECT_TRUE(vesk::testing::wait_process_ended(*host, 10s));
  EXPECT_EQ(browser->status(), BrowserStatus::Stopped);
  EXPECT_TRUE(browser->list_pages().empty());
  EXPECT_EQ(error_of([&] { browser->cdp_call(1, "DOM.enable", {}, 5s); }),
            "the browser is not running");
  EXPECT_TRUE(sink_->wait_pages([](const auto& p) { return p.empty(); }));

  // The next page starts a new host, and page numbers go on.
  EXPECT_EQ(browser->agent_page(kOwner), 3u);
  EXPECT_EQ(launches(), 2u);
  EXPECT_EQ(browser->status(), BrowserStatus::Running);
  const auto state = sink_->last_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->error, std::nullopt);
  browser->close_browser();
  EXPECT_TRUE(std::filesystem::is_empty(parent()));
}

TEST_F(BrowserServiceTest, ABadLineFromTheHostEndsItAsAStoppedEngine) {
  vesk::testing::write_file(dir_.path() / "send", "{\"type\":\"ready\"}\r\nnot a message\n");
  install_engine(std::string(VESK_FAKE_BROWSER_HOST) + " echo --send " +
                 (dir_.path() / "send").string());
  auto browser = service();
  try {
    browser->start_browser_host();  // the line may come before or after the start sees "ready"
  } catch (const BrowserError&) {
  }
  ASSERT_TRUE(sink_->wait_state([](const BrowserState& state) {
    return state.status == BrowserStatus::Failed && state.error == "the browser engine stopped";
  }));
  EXPECT_TRUE(vesk::testing::wait_process_ended(*vesk::testing::read_pid_file(pids()), 10s));
  // The link goes on the reading thread, after the announcement.
  EXPECT_TRUE(links_gone());
  EXPECT_EQ(error_of([&] { browser->create_page(kOwner, false); }), "the browser is not running");
}

// The threads "browser-link" of this process.
size_t link_threads() {
  size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    count += name == "browser-link";
  }
  return count;
}

TEST_F(BrowserServiceTest, TheEndOfALinkGivenUpOnLeavesTheNextHostAlone) {
  // The first host exits at once while its child keeps the link open, so the next start
  // replaces that link, and its end comes while the second host runs.
  const auto mode = dir_.path() / "mode";
  vesk::testing::write_file(mode, "orphan");
  install_engine(std::string(VESK_FAKE_BROWSER_HOST) + " $(cat " + mode.string() + ")");
  auto browser = service();
  browser->start_browser_host();
  EXPECT_EQ(browser->create_page(kOwner, false), 1u);
  vesk::testing::write_file(mode, "echo");
  ASSERT_TRUE(vesk::testing::wait_process_ended(*browser->host_pid(), 10s));
  browser->start_browser_host();
  ASSERT_EQ(launches(), 2u);
  EXPECT_TRUE(browser->list_pages().empty());  // the first host's pages went with it
  EXPECT_EQ(browser->create_page(kOwner, false), 2u);

  vesk::testing::eventually([&] { return link_threads() <= 1; }, 5s);
  ASSERT_EQ(link_threads(), 1u);
  EXPECT_EQ(browser->status(), BrowserStatus::Running);
  ASSERT_EQ(browser->list_pages().size(), 1u);
  EXPECT_EQ(json::to_string(browser->cdp_call(2, "DOM.enable", {}, 5s)),
            R"({"method":"DOM.enable"})");
  browser->close_browser();
}

TEST_F(BrowserServiceTest, ShownPagesGetTheirFramesAndEveryFrameGoesBack) {
  install_fake("echo");
  auto views = std::make_shared<RecordingViews>();
  auto browser = service({}, views);
  browser->start_browser_host();
  const uint32_t page = browser->create_page(kOwner, false);
  const BrowserState shown = browser->show_page(page);
  EXPECT_EQ(shown.page, page);
  EXPECT_EQ(browser->current_state().page, page);
  // Showing it again changes nothing the front end sees, but asks for another frame. The host
  // has four slots: the fifth frame comes only when the earlier ones were handed back.
  ASSERT_TRUE(views->wait_frames(1));
  const size_t states = sink_->state_count();
  for (size_t shown_frames = 2; shown_frames <= 6; ++shown_frames) {
    browser->show_page(page);
    ASSERT_TRUE(views->wait_frames(shown_frames));
  }
  EXPECT_EQ(sink_->state_count(), states);
  // Its picture for the page list (renewed at most once a second).
  const auto pictures = browser->thumbnails();
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].page, page);
  EXPECT_EQ(pictures[0].png.rfind("iVBOR", 0), 0u);  // Base64 of a PNG's signature
  const auto announced = sink_->thumbnail_pages();
  ASSERT_FALSE(announced.empty());
  EXPECT_EQ(std::count(announced.begin(), announced.end(), page),
            static_cast<std::ptrdiff_t>(announced.size()));
  const auto frame = views->frames()[0];
  EXPECT_EQ(frame.page, page);
  EXPECT_EQ(frame.width, 4u);
  EXPECT_EQ(frame.height, 2u);
  ASSERT_EQ(frame.pixels.size(), 32u);
  EXPECT_EQ(std::vector<uint8_t>(frame.pixels.begin(), frame.pixels.begin() + 8),
            (std::vector<uint8_t>{0, 1, 2, 255, 1, 2, 3, 255}));

  // Detached, the current page stays current; attaching a page that is not detached moves
  // nothing.
  const uint32_t other = browser->create_page(kOwner, false);
  browser->detach_page(page);
  EXPECT_TRUE(browser->is_current(page));
  EXPECT_TRUE(browser->page_info(page)->detached);
  EXPECT_TRUE(browser->current_state().detached);
  EXPECT_EQ(browser->attach_page(other).page, other);
  EXPECT_TRUE(browser->is_current(page));
  browser->show_page(other);
  EXPECT_EQ(browser->attach_page(page).page, page);
  EXPECT_TRUE(browser->is_current(page));
  EXPECT_FALSE(browser->page_info(page)->detached);

  // Closing the current page leaves the main view without one; its last frame goes, and when
  // the link ends every other page's too.
  EXPECT_EQ(views->dropped(), std::vector<std::string>{});
  browser->close_page(page);
  EXPECT_EQ(views->dropped(), std::vector<std::string>{"page " + std::to_string(page)});
  EXPECT_EQ(browser->current_state().page, std::nullopt);
  EXPECT_EQ(sink_->last_state()->page, std::nullopt);
  EXPECT_EQ(error_of([&] { browser->page_nav_action(browser_protocol::command::Reload{}); }),
            "the browser is not running");
  EXPECT_EQ(error_of([&] { browser->detach_page(page); }), "the browser is not running");
  browser->close_browser();
  const std::vector<std::string> dropped = views->dropped();
  ASSERT_GE(dropped.size(), 2u);
  EXPECT_EQ(dropped[1], "all");
}

TEST_F(BrowserServiceTest, AFrameOfAPageClosedWhileItWasCopiedIsNotKept) {
  // The first frame's picture is announced between its copy and its hand-over to the views:
  // the page is closed there.
  struct ClosingSink : RecordingSink {
    std::function<void(uint32_t)> on_picture;
    void thumbnail_changed(uint32_t page, const std::string& png) override {
      RecordingSink::thumbnail_changed(page, png);
      if (on_picture) on_picture(page);
    }
  };
  auto closing = std::make_shared<ClosingSink>();
  sink_ = closing;
  install_fake("echo");
  auto views = std::make_shared<RecordingViews>();
  auto browser = service({}, views);
  std::atomic<bool> closed{false};
  closing->on_picture = [&](uint32_t page) {
    browser->close_page(page);
    closed = true;
  };
  browser->start_browser_host();
  const uint32_t page = browser->create_page(kOwner, false);
  browser->show_page(page);
  // The frame can come before the page list was first announced with the page, and then its
  // closing changes no announced list: the close itself is waited for.
  ASSERT_TRUE(vesk::testing::eventually([&] { return closed.load(); }, 30s));
  // The host's messages are handled in order: once a later call is answered, the frame was.
  const uint32_t other = browser->create_page(kOwner, false);
  browser->cdp_call(other, "DOM.enable", {}, 5s);
  EXPECT_EQ(views->dropped(), std::vector<std::string>{"page " + std::to_string(page)});
  EXPECT_TRUE(views->frames().empty());
  const std::vector<BrowserPageInfo> listed = browser->list_pages();
  EXPECT_TRUE(std::none_of(listed.begin(), listed.end(),
                           [&](const BrowserPageInfo& info) { return info.id == page; }));
  closing->on_picture = nullptr;
  browser->close_browser();
}

TEST_F(BrowserServiceTest, AddressesAreCheckedBeforeTheHostStartsAndOpenWhereAsked) {
  install_fake("echo");
  auto browser = service();
  const std::string bad = "enter an http or https address";
  EXPECT_EQ(error_of([&] { browser->open_in_current("intranet"); }), bad);
  EXPECT_EQ(error_of([&] { browser->new_page(kOwner, "ftp://example.com"); }), bad);
  EXPECT_EQ(error_of([&] { browser->open_page(kOwner, "https://"); }), bad);
  EXPECT_EQ(launches(), 0u);

  // Without a current page the address goes nowhere and no page is made.
  const BrowserState state = browser->open_in_current("example.com");
  EXPECT_EQ(state.status, BrowserStatus::Running);
  EXPECT_EQ(state.page, std::nullopt);
  EXPECT_TRUE(browser->list_pages().empty());
  EXPECT_EQ(error_of([&] { browser->navigate_current("example.com"); }),
            "the browser is not running");

  const BrowserPageInfo opened = browser->open_page(kOwner, "localhost:3000");
  EXPECT_EQ(opened.id, 1u);
  EXPECT_FALSE(browser->is_current(1));
  const BrowserPageInfo fresh = browser->new_page(kOwner, std::nullopt);
  EXPECT_EQ(fresh.id, 2u);
  EXPECT_EQ(fresh.owner, kOwner);
  EXPECT_TRUE(browser->is_current(2));
  EXPECT_EQ(browser->open_in_current(std::nullopt).page, 2u);
  EXPECT_EQ(error_of([&] { browser->navigate_current("a b.com"); }), bad);
  EXPECT_FALSE(browser->is_closed_to_agents(2));
  browser->navigate_current("example.com");
  EXPECT_TRUE(browser->is_closed_to_agents(2));
  EXPECT_EQ(launches(), 1u);
  browser->close_browser();
}

TEST_F(BrowserServiceTest, AHostThatAnswersNothingFailsPagesAndCallsInTime) {
  install_fake("mute");
  auto browser = service();
  browser->start_browser_host();
  EXPECT_EQ(error_of([&] { browser->create_page(kOwner, true); }),
            "the browser engine failed: the browser engine did not make the page");
  EXPECT_TRUE(browser->list_pages().empty());
  EXPECT_EQ(error_of([&] { browser->cdp_call(1, "DOM.enable", {}, 200ms); }),
            "the page did not answer in time");
  // The host still runs: the next page is 2 and fails the same way, on the same host.
  EXPECT_EQ(error_of([&] { browser->create_page(kOwner, false); }),
            "the browser engine failed: the browser engine did not make the page");
  EXPECT_EQ(launches(), 1u);
}

// ---- real Chromium ----

TEST_F(BrowserServiceChromiumTest, APageSettingItsOwnTitleIsFollowed) {
  testing::LoopbackPage served(
      "<html><head><title>Before</title></head><body>"
      "<button onclick=\"document.title = 'pressed ' + (++window.n || (window.n = "
      "1))\">Press</button>"
      "</body></html>");
  auto browser = chromium_service();
  const uint32_t page = browser->agent_page(kOwner);
  browser->send_page_command(page, browser_protocol::command::Navigate{served.url()});
  ASSERT_TRUE(sink_->wait_pages([&](const auto& pages) {
    return pages.size() == 1 && pages[0].title == "Before" && !pages[0].loading;
  }));
  EXPECT_EQ(evaluate(*browser, page, "document.querySelector('button').click(), 'clicked'"),
            "\"clicked\"");
  EXPECT_TRUE(sink_->wait_pages(
      [&](const auto& pages) { return pages.size() == 1 && pages[0].title == "pressed 1"; }));
  EXPECT_EQ(browser->page_info(page)->title, "pressed 1");
  // A title the page sets through its own element too.
  evaluate(*browser, page, "document.querySelector('title').textContent = 'by element'");
  EXPECT_TRUE(sink_->wait_pages(
      [&](const auto& pages) { return pages.size() == 1 && pages[0].title == "by element"; }));
  browser->close_browser();
}

TEST_F(BrowserServiceChromiumTest, ACrashedPageSaysSoEndsItsCallsAndReloads) {
  testing::LoopbackPage served("<html><head><title>Test page</title></head><body>Hi</body></html>");
  auto browser = chromium_service();
  const uint32_t page = browser->agent_page(kOwner);
  browser->send_page_command(page, browser_protocol::command::Navigate{served.url()});
  ASSERT_TRUE(sink_->wait_pages([&](const auto& pages) {
    return pages.size() == 1 && pages[0].title == "Test page" && !pages[0].loading;
  }));
  browser->show_page(page);
  EXPECT_FALSE(browser->current_state().crashed);

  // A call that waits on the page when its renderer crashes ends at once, and so does a later one.
  const std::string crashed =
      "the page crashed; reload it or open an address in it to start it again";
  json::Value never = json::parse(
      R"js({"expression":"new Promise(() => {})","awaitPromise":true,"returnByValue":true})js");
  auto waiting = std::async(std::launch::async, [&] {
    return error_of([&] { browser->cdp_call(page, "Runtime.evaluate", never, 60s); });
  });
  ASSERT_TRUE(sink_->wait_pages([&](const auto& pages) { return pages.size() == 1; }));
  browser->send_page_command(page, browser_protocol::command::Navigate{"chrome://crash"});
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), crashed);
  ASSERT_TRUE(
      sink_->wait_pages([&](const auto& pages) { return pages.size() == 1 && pages[0].crashed; }));
  EXPECT_FALSE(browser->page_info(page)->loading);
  EXPECT_TRUE(sink_->wait_state([&](const BrowserState& s) { return s.crashed && !s.loading; }));
  EXPECT_EQ(error_of([&] { evaluate(*browser, page, "1 + 1"); }), crashed);

  // The person's reload starts a new renderer: the page loads and answers again.
  const uint32_t loads = browser->load_count(page);
  browser->page_nav_action(browser_protocol::command::Reload{});
  browser->wait_for_load(page, loads, 10s);
  EXPECT_GT(browser->load_count(page), loads);
  EXPECT_FALSE(browser->page_info(page)->crashed);
  EXPECT_FALSE(browser->current_state().crashed);
  EXPECT_EQ(evaluate(*browser, page, "document.body.textContent"), "\"Hi\"");
  browser->close_browser();
}

TEST_F(BrowserServiceChromiumTest, PagesAnswerCallsAndAKilledEngineIsReplacedByTheNextPage) {
  testing::LoopbackPage served("<html><head><title>Test page</title></head><body>Hi</body></html>");
  auto browser = chromium_service();
  const uint32_t page = browser->agent_page(kOwner);
  EXPECT_EQ(page, 1u);
  browser->send_page_command(page, browser_protocol::command::Navigate{served.url()});
  ASSERT_TRUE(sink_->wait_pages([&](const auto& pages) {
    return pages.size() == 1 && pages[0].title == "Test page" && !pages[0].loading;
  }));
  EXPECT_EQ(browser->page_info(page)->url, served.url());
  EXPECT_GE(browser->load_count(page), 1u);
  EXPECT_EQ(evaluate(*browser, page, "document.body.textContent"), "\"Hi\"");

  // The person's reload of the shown page, waited for to its end.
  browser->show_page(page);
  const uint32_t loads = browser->load_count(page);
  browser->page_nav_action(browser_protocol::command::Reload{});
  browser->wait_for_load(page, loads, 10s);
  EXPECT_GT(browser->load_count(page), loads);
  EXPECT_FALSE(browser->page_info(page)->loading);
  EXPECT_EQ(error_of([&] {
              browser->cdp_call(page, "No.such", {}, 10s);
            }).rfind("the page refused the call: ", 0),
            0u);

  // A call that never resolves runs out of time.
  json::Value never = json::parse(
      R"js({"expression":"new Promise(() => {})","awaitPromise":true,"returnByValue":true})js");
  EXPECT_EQ(error_of([&] { browser->cdp_call(page, "Runtime.evaluate", never, 300ms); }),
            "the page did not answer in time");

  // Chromium killed while a call waits: the call ends, the pages and the agent's pointer go,
  // the engine stopped.
  const SharedPointerSlot pointer = browser->pointer_state_of(page);
  ASSERT_TRUE(pointer);
  pointer->set_agent("session", "claude", "Claude Code", std::chrono::steady_clock::now());
  ASSERT_TRUE(pointer->state());
  auto waiting = std::async(std::launch::async, [&] {
    return error_of([&] { browser->cdp_call(page, "Runtime.evaluate", never, 60s); });
  });
  const pid_t host = *browser->host_pid();
  std::vector<pid_t> chromium;
  for (int i = 0; i < 100 && chromium.empty(); ++i) {
    chromium = testing::group_members(host, host);
    if (chromium.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(chromium.empty());
  for (pid_t pid : chromium) ::kill(pid, SIGKILL);
  EXPECT_EQ(waiting.get(), "the browser is not running");
  ASSERT_TRUE(sink_->wait_pages([](const auto& pages) { return pages.empty(); }));
  EXPECT_EQ(browser->status(), BrowserStatus::Failed);
  EXPECT_EQ(browser->current_state().error, "the browser engine stopped");
  EXPECT_FALSE(pointer->state());
  EXPECT_TRUE(vesk::testing::wait_process_ended(host, 10s));

  // The next page starts a new host.
  const uint32_t next = browser->agent_page(kOwner);
  EXPECT_EQ(next, 2u);
  EXPECT_NE(*browser->host_pid(), host);
  EXPECT_EQ(browser->status(), BrowserStatus::Running);
  EXPECT_EQ(evaluate(*browser, next, "1 + 1"), "2");
  browser->close_browser();
  EXPECT_EQ(browser->status(), BrowserStatus::Stopped);
  EXPECT_TRUE(links_gone());  // the killed engine's link goes on its reading thread
}

}  // namespace
}  // namespace vesk::desktop::browser
