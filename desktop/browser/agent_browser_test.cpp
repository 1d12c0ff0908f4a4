// The agents' browser entry and tools: refusals and access over the scripted fake host, and every
// tool, the activity, the hand-over and the site list over real Chromium on a loopback page.
#include "desktop/browser/agent_browser.hpp"

#include <gtest/gtest.h>

#include <future>

#include "desktop/browser/testing/loopback_page.hpp"
#include "desktop/browser/testing/service_fixture.hpp"
#include "testing/eventually.hpp"

namespace vesk::desktop::browser {
namespace {

using namespace testing;
using config::AgentBrowserAccess;

struct TestSettings : AgentBrowserSettings {
  AgentBrowserAccess agent_access() override {
    std::lock_guard guard(lock);
    return access;
  }
  std::vector<std::string> allowed_sites() override {
    std::lock_guard guard(lock);
    return sites;
  }
  std::mutex lock;
  AgentBrowserAccess access = AgentBrowserAccess::Full;
  std::vector<std::string> sites;
};

struct RecordingActivity : BrowserActivitySink {
  void report_activity(const std::string& agent, uint32_t page, const std::string& tool,
                       const std::string& summary) override {
    std::lock_guard guard(lock);
    reports.push_back(agent + " " + std::to_string(page) + " " + tool + ": " + summary);
  }
  std::mutex lock;
  std::vector<std::string> reports;
};

// The texts of a result's items ("[image image/png]" for an image), and whether it failed.
std::string result_text(const json::Value& result) {
  std::string out = result.get("isError")->as_bool() ? "error: " : "";
  bool first = true;
  for (const json::Value& item : result.get("content")->as_array()) {
    if (!first) out += "\n---\n";
    first = false;
    if (item.get("type")->as_string() == "image") {
      out += "[image " + item.get("mimeType")->as_string() + "]";
    } else {
      out += item.get("text")->as_string();
    }
  }
  return out;
}

class AgentBrowserTest : public BrowserServiceChromiumTest {
 protected:
  std::unique_ptr<AgentBrowser> agents(std::shared_ptr<BrowserService> service) {
    owners->set("s1", kOwner);
    owners->set("s2", kOwner);
    return std::make_unique<AgentBrowser>(std::move(service), settings, activity, owners);
  }
  std::shared_ptr<TestSettings> settings = std::make_shared<TestSettings>();
  std::shared_ptr<RecordingActivity> activity = std::make_shared<RecordingActivity>();
  std::shared_ptr<BrowserOwners> owners = std::make_shared<BrowserOwners>();
};

TEST_F(AgentBrowserTest, RefusalsComeBeforeAnyPageAndAccessDecidesTheTools) {
  install_fake("echo");
  auto browser = service();
  auto entry = agents(browser);
  const auto call = [&](const std::string& session, const std::string& tool,
                        json::Value arguments = json::Value(json::Object{})) {
    return result_text(entry->agent_browser_tool(session, "claude", tool, std::move(arguments)));
  };
  EXPECT_EQ(call("nobody", "no_such_tool"),
            "error: this agent's session has no browser owner; start the agent from a Vesk "
            "terminal");
  settings->access = AgentBrowserAccess::Off;
  EXPECT_EQ(call("s1", "Browser_snapshot"), "error: unknown tool Browser_snapshot");
  EXPECT_EQ(call("s1", "browser_snapshot"),
            "error: the user turned the browser off for agents in Vesk's settings");
  settings->access = AgentBrowserAccess::ReadOnly;
  for (const char* tool :
       {"browser_click", "browser_type", "browser_press_key", "browser_select_option"}) {
    EXPECT_EQ(call("s1", tool),
              "error: the browser is read-only for agents: it can open and read pages but not "
              "click, type or choose")
        << tool;
  }
  EXPECT_EQ(launches(), 0u);
  // Read-only lets the others run; arguments that are no object read as none.
  EXPECT_EQ(call("s1", "browser_navigate", json::Value(7)),
            "error: url is required and must be text");
  EXPECT_EQ(call("s2", "browser_wait", json::parse(R"({"ms":0})")), "Waited.");
  EXPECT_EQ(call("s1", "browser_scroll", json::parse(R"({"direction":"Down"})")),
            "error: direction must be down, up, left or right, not Down");
  EXPECT_EQ(launches(), 1u);
  EXPECT_EQ(browser->list_pages().size(), 1u);  // both sessions' agents share the owner's page
  EXPECT_TRUE(activity->reports.empty());       // the page is not the shown one
  browser->close_browser();
}

// A failure that quotes the agent's own text reads whole, past a NUL in it.
TEST_F(AgentBrowserTest, AFailureQuotingANulReadsWhole) {
  install_fake("echo");
  auto browser = service();
  auto entry = agents(browser);
  using namespace std::string_literals;
  const struct {
    const char* tool;
    const char* arguments;
    std::string text;
  } cases[] = {
      {"browser_press_key", R"({"key":"A\u0000B"})",
       "A\0B is not a key Vesk knows; try Enter, Tab, Escape, an arrow, Home, End, PageUp, "
       "PageDown, F1-F12, a letter, or Shift/Control/Alt plus one of those"s},
      {"browser_history", R"({"direction":"x\u0000y"})",
       "direction must be back, forward or reload, not x\0y"s},
      {"browser_click", R"({"ref":"e1\u0000z"})",
       "no element has the ref e1\0z; take a new snapshot"s},
      {"browser_wait", R"({"text":"a\u0000b","timeoutMs":0})",
       "the text did not appear within 0 ms: a\0b"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        result_text(entry->agent_browser_tool("s1", "claude", c.tool, json::parse(c.arguments))),
        "error: " + c.text)
        << c.tool;
  }
  browser->close_browser();
}

const char* const kShop = R"html(<html><head><title>Shop</title></head><body>
<button onclick="window.clicks = (window.clicks || 0) + 1">Buy</button>
<input aria-label="Name">
<select aria-label="Size"><option value="s">Small</option><option value="l">Large</option></select>
<p>Hello there</p><a id="away">Elsewhere</a>
<script>away.href = location.href.replace("127.0.0.1", "localhost"); console.error("boom")</script>
</body></html>)html";

TEST_F(AgentBrowserTest, EveryToolDrivesRealChromiumAndTheHandOverIsTold) {
  LoopbackPage served(kShop);
  auto browser = chromium_service();
  auto entry = agents(browser);
  const auto call = [&](const std::string& tool, const std::string& arguments = "{}") {
    return result_text(entry->agent_browser_tool("s1", "omp", tool, json::parse(arguments)));
  };
  const auto evaluate = [&](const std::string& expression) {
    json::Value params = json::parse(R"({"returnByValue":true})");
    params.as_object().set("expression", json::Value(expression));
    const json::Value result = browser->cdp_call(1, "Runtime.evaluate", params, 10s);
    return json::to_string(*result.get("result")->get("value"));
  };

  const std::string page = call("browser_navigate", R"({"url":")" + served.url() + "\"}");
  EXPECT_EQ(page.rfind("Page: Shop\nURL: " + served.url() + "\n\n", 0), 0u) << page;
  EXPECT_NE(page.find(R"(- button "Buy" [ref=e1])"), std::string::npos) << page;
  EXPECT_NE(page.find(R"(- textbox "Name" [ref=e2])"), std::string::npos) << page;
  EXPECT_NE(page.find(R"(- combobox "Size" [ref=e3])"), std::string::npos) << page;

  EXPECT_EQ(call("browser_click", R"({"ref":" e1"})"), "Clicked  e1.");
  EXPECT_EQ(evaluate("window.clicks"), "1");
  EXPECT_EQ(call("browser_click", R"({"ref":"e9"})"),
            "error: no element has the ref e9; take a new snapshot");
  EXPECT_EQ(call("browser_type", R"({"ref":"e2","text":"Ada"})"), "Typed.");
  EXPECT_EQ(call("browser_type", R"({"ref":"e2","text":"!","clear":false})"), "Typed.");
  EXPECT_EQ(evaluate("document.querySelector('input').value"), "\"Ada!\"");
  EXPECT_EQ(call("browser_select_option", R"({"ref":"e3","value":"Large"})"), "Chose Large.");
  EXPECT_EQ(call("browser_select_option", R"({"ref":"e3","value":"Huge"})"),
            "error: no option has the value or text Huge");
  EXPECT_EQ(call("browser_press_key", R"({"key":"Tab"})"), "Pressed Tab.");
  EXPECT_EQ(call("browser_press_key", R"({"key":"Hyper"})").rfind("error: Hyper is not a key", 0),
            0u);
  EXPECT_EQ(call("browser_scroll", R"({"amount":-50})"), "Scrolled. The page is at 0 of 0 pixels.");
  EXPECT_EQ(call("browser_wait", R"({"text":"Hello"})"), "The text appeared: Hello");
  EXPECT_EQ(call("browser_wait", R"({"text":"Nope","timeoutMs":0})"),
            "error: the text did not appear within 0 ms: Nope");
  EXPECT_EQ(call("browser_wait"), "The page is idle.");
  EXPECT_NE(call("browser_console").find("boom"), std::string::npos);
  EXPECT_EQ(call("browser_console", R"({"level":"loud"})"),
            "error: level must be error, warning or all, not loud");
  EXPECT_EQ(call("browser_screenshot"), "Shop (" + served.url() + ")\n---\n[image image/png]");
  EXPECT_NE(call("browser_history", R"({"direction":"reload"})").find("Page: Shop"),
            std::string::npos);

  // Shown to the person, the page's actions are announced, by the agent's name.
  browser->show_page(1);
  call("browser_snapshot");
  ASSERT_EQ(activity->reports.size(), 1u);
  EXPECT_EQ(activity->reports[0], "Agent 1 browser_snapshot: Reading the page");

  // The person takes the tab, types, and gives it back.
  browser->take_control(1);
  EXPECT_EQ(call("browser_navigate", R"({"url":")" + served.url() + "\"}"),
            "error: the person is using this tab now; you cannot act on it until they give it "
            "back");
  browser->page_nav_action(browser_protocol::command::Reload{});
  browser->hand_back(1);
  EXPECT_EQ(call("browser_snapshot"),
            "error: the person typed in this tab: until you load it yourself, you get its "
            "structure without what they typed, and no picture, console or network");
  const std::string back = call("browser_navigate", R"({"url":")" + served.url() + "\"}");
  EXPECT_EQ(back.rfind("The person used this tab and gave it back, so the element refs from "
                       "before are gone. You cannot read it now: navigate to a page of your own "
                       "choosing to read again.\n---\nPage: Shop",
                       0),
            0u)
      << back;
  EXPECT_EQ(call("browser_snapshot").rfind("Page: Shop", 0), 0u);  // told once

  // A site list without the page's host: refused before the page is read or sent anywhere.
  settings->sites = {"example.com"};
  EXPECT_EQ(call("browser_snapshot"),
            "error: 127.0.0.1 is not on the list of sites the user lets agents visit (Settings > "
            "Browser)");
  const uint32_t loads = browser->load_count(1);
  EXPECT_EQ(call("browser_navigate", R"({"url":")" + served.url() + "x\"}"),
            "error: 127.0.0.1 is not on the list of sites the user lets agents visit (Settings > "
            "Browser)");
  EXPECT_EQ(browser->load_count(1), loads);

  // A click that leaves the allowed sites sends the page away and names where it went.
  settings->sites = {"127.0.0.1"};
  const std::string shop = call("browser_navigate", R"({"url":")" + served.url() + "\"}");
  const size_t link = shop.find(R"(- link "Elsewhere" [ref=)");
  ASSERT_NE(link, std::string::npos) << shop;
  const size_t start = link + std::string(R"(- link "Elsewhere" [ref=)").size();
  const std::string ref = shop.substr(start, shop.find(']', start) - start);
  EXPECT_EQ(call("browser_click", R"({"ref":")" + ref + "\"}"),
            "error: Clicked " + ref +
                ". localhost is not on the list of sites the user lets agents visit (Settings > "
                "Browser)");
  EXPECT_TRUE(sink_->wait_pages(
      [](const auto& pages) { return pages.size() == 1 && pages[0].url == "about:blank"; }));
  browser->close_browser();
}

TEST_F(AgentBrowserTest, AWaitEndsWhenThePageCrashes) {
  LoopbackPage served("<html><head><title>Calm</title></head><body>Hi</body></html>");
  auto browser = chromium_service();
  auto entry = agents(browser);
  const auto call = [&](const std::string& tool, const std::string& arguments) {
    return result_text(entry->agent_browser_tool("s1", "omp", tool, json::parse(arguments)));
  };
  call("browser_navigate", R"({"url":")" + served.url() + "\"}");
  browser->show_page(1);
  auto waiting =
      std::async(std::launch::async, [&] { return call("browser_wait", R"({"ms":10000})"); });
  // The shown page's actions are announced as they start: the wait is under way.
  ASSERT_TRUE(vesk::testing::eventually([&] {
    std::lock_guard guard(activity->lock);
    return !activity->reports.empty() &&
           activity->reports.back().find("browser_wait") != std::string::npos;
  }));
  browser->send_page_command(1, browser_protocol::command::Navigate{"chrome://crash"});
  EXPECT_EQ(waiting.get(),
            "error: the page crashed; reload it or open an address in it to start it again");
  browser->close_browser();
}

}  // namespace
}  // namespace vesk::desktop::browser
