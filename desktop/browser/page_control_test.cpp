// Hand-over between the agent and the person over the scripted fake host, the agent's control
// watch on an injected clock, and the closed-to-agents mark over real Chromium's loads.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "desktop/browser/testing/loopback_page.hpp"
#include "desktop/browser/testing/service_fixture.hpp"

namespace vesk::desktop::browser {
namespace {

using namespace testing;
using Control = std::pair<uint32_t, Holder>;

TEST_F(BrowserServiceTest, ThePersonTakesOnlyTheAgentsTabAndGivesItBackOnce) {
  install_fake("echo");
  auto browser = service();
  const uint32_t tab = browser->agent_page(kOwner);
  const uint32_t other = browser->create_page(kOwner, false);
  const std::string not_agent_tab = "only the tab an agent uses can be taken over";
  const std::string held = "the person is using the agent's tab; they must give it back first";

  EXPECT_EQ(error_of([&] { browser->take_control(other); }), not_agent_tab);
  EXPECT_EQ(error_of([&] { browser->take_control(99); }), "the browser is not running");
  EXPECT_EQ(error_of([&] { browser->hand_back(99); }), "the browser is not running");
  EXPECT_EQ(error_of([&] { browser->assign_agent(99); }), "the browser is not running");
  // Giving back a tab the agent holds does nothing.
  browser->hand_back(tab);
  EXPECT_FALSE(browser->take_given_back(tab));
  EXPECT_TRUE(sink_->controls().empty());

  browser->take_control(tab);
  browser->take_control(tab);  // held already: nothing more
  EXPECT_EQ(sink_->controls(), (std::vector<Control>{{tab, Holder::Person}}));
  EXPECT_EQ(sink_->released(), 1u);
  EXPECT_EQ(browser->holder_of(tab), Holder::Person);
  EXPECT_TRUE(browser->is_current(tab));
  EXPECT_EQ(browser->page_info(tab)->holder, Holder::Person);
  // While the person holds it no tab of the owner becomes the agent's, not even this one.
  EXPECT_EQ(error_of([&] { browser->assign_agent(other); }), held);
  EXPECT_EQ(error_of([&] { browser->assign_agent(tab); }), held);
  EXPECT_TRUE(browser->page_info(tab)->agent_page);

  browser->hand_back(tab);
  EXPECT_EQ(sink_->controls(), (std::vector<Control>{{tab, Holder::Person}, {tab, Holder::Agent}}));
  EXPECT_EQ(browser->holder_of(tab), Holder::Agent);
  EXPECT_TRUE(browser->take_given_back(tab));
  EXPECT_FALSE(browser->take_given_back(tab));

  // Given back, another tab can become the agent's; the first stays as an ordinary tab.
  browser->assign_agent(other);
  EXPECT_FALSE(browser->page_info(tab)->agent_page);
  EXPECT_TRUE(browser->page_info(other)->agent_page);
  EXPECT_EQ(browser->agent_page(kOwner), other);
  EXPECT_EQ(error_of([&] { browser->take_control(tab); }), not_agent_tab);
  browser->close_browser();
}

TEST_F(BrowserServiceTest, TakingATabWaitsForTheAgentsCallButAnnouncesAtOnce) {
  install_fake("echo");
  auto browser = service();
  const uint32_t tab = browser->agent_page(kOwner);
  auto agent_call = browser->agent_lock_of(tab);
  ASSERT_TRUE(agent_call);
  std::unique_lock running(*agent_call);
  auto taking = std::async(std::launch::async, [&] { browser->take_control(tab); });
  ASSERT_TRUE(sink_->wait_released(1));
  EXPECT_EQ(browser->holder_of(tab), Holder::Person);
  EXPECT_EQ(taking.wait_for(100ms), std::future_status::timeout);
  running.unlock();
  EXPECT_EQ(taking.wait_for(10s), std::future_status::ready);
  taking.get();
  browser->close_browser();
}

TEST_F(BrowserServiceTest, TheAgentIsNamedUntilItsPointerExpires) {
  // The pointers' clock runs only when the test moves it.
  auto offset = std::make_shared<std::atomic<int64_t>>(0);
  const auto start = PointerClock::now();
  clock_ = [offset, start] { return start + std::chrono::seconds(offset->load()); };
  install_fake("echo");
  auto browser = service();
  const uint32_t tab = browser->agent_page(kOwner);
  const AgentIdentity claude{"session-1", "claude"};

  browser->control_by_agent(tab, claude, "Reading the page");
  EXPECT_EQ(browser->page_info(tab)->agent, "claude");
  const auto pointer = browser->pointer_state_of(tab)->state();
  ASSERT_TRUE(pointer);
  EXPECT_EQ(pointer->label, "Reading the page");
  EXPECT_EQ(pointer->session_id, "session-1");
  // A second call while the watch runs only refreshes the pointer.
  browser->control_by_agent(tab, claude, "Clicking");
  EXPECT_EQ(browser->pointer_state_of(tab)->state()->label, "Clicking");
  browser->end_pointer_activity(tab);

  offset->store(5);  // within the idle limit
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(browser->page_info(tab)->agent, "claude");
  EXPECT_EQ(sink_->released(), 0u);

  offset->store(60);
  ASSERT_TRUE(sink_->wait_released(1));
  EXPECT_EQ(browser->page_info(tab)->agent, std::nullopt);
  EXPECT_TRUE(sink_->wait_pages([&](const auto& pages) { return !pages[0].agent; }));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(sink_->released(), 1u);  // one watch ran, and it ended

  // While the agent's status is working its pointer stays longer; when it stops, soon goes.
  browser->control_by_agent(tab, claude, "Reading the page");
  browser->end_pointer_activity(tab);
  browser->update_agent_pointer("session-1", true);
  browser->update_agent_pointer("another-session", false);
  offset->store(75);  // 15 s idle: past the short limit, within the working one
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(browser->page_info(tab)->agent, "claude");
  browser->update_agent_pointer("session-1", false);
  offset->store(77);
  ASSERT_TRUE(sink_->wait_released(2));
  EXPECT_EQ(browser->page_info(tab)->agent, std::nullopt);

  // The next call starts a new watch; taking the tab ends the agent's control at once.
  browser->control_by_agent(tab, {"session-2", "codex"}, "Typing");
  EXPECT_EQ(browser->page_info(tab)->agent, "codex");
  browser->take_control(tab);
  EXPECT_EQ(browser->page_info(tab)->agent, std::nullopt);
  EXPECT_FALSE(browser->pointer_state_of(tab)->state());
  ASSERT_TRUE(sink_->wait_released(4));  // take, then the watch
  browser->close_browser();
}

TEST_F(BrowserServiceChromiumTest, APageThePersonUsedIsClosedToAgentsUntilTheAgentLoadsOne) {
  LoopbackPage served("<html><head><title>Shop</title></head><body>Hi</body></html>");
  auto browser = chromium_service();
  const uint32_t tab = browser->agent_page(kOwner);
  const auto load = [&](const std::function<void()>& begin) {
    const uint32_t since = browser->load_count(tab);
    begin();
    browser->wait_for_load(tab, since, 20s);
    ASSERT_GT(browser->load_count(tab), since);
  };
  load([&] { browser->send_page_command(tab, browser_protocol::command::Navigate{served.url()}); });
  EXPECT_FALSE(browser->is_closed_to_agents(tab));

  // A load the page begins while the person holds it closes it.
  browser->take_control(tab);
  load([&] {
    browser->cdp_call(tab, "Runtime.evaluate",
                      json::parse(R"js({"expression":"location.reload()"})js"), 10s);
  });
  EXPECT_TRUE(browser->is_closed_to_agents(tab));
  browser->hand_back(tab);
  EXPECT_TRUE(browser->is_closed_to_agents(tab));

  // The agent's own navigation opens it again, and only a load begun under its mark does.
  {
    auto mark = browser->mark_agent_load(tab);
    load([&] {
      browser->send_page_command(tab, browser_protocol::command::Navigate{served.url() + "x"});
    });
  }
  EXPECT_FALSE(browser->is_closed_to_agents(tab));

  // The person's navigation of the shown page closes it, whoever holds it.
  load([&] { browser->page_nav_action(browser_protocol::command::Reload{}); });
  EXPECT_TRUE(browser->is_closed_to_agents(tab));
  browser->close_browser();
}

}  // namespace
}  // namespace vesk::desktop::browser
