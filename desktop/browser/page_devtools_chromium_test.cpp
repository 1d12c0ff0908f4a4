// Snapshots and the page log over what real Chromium sends: a headless Chromium driven over its
// DevTools pipe, a page served from a data address, requests only to loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/browser/page_log.hpp"
#include "desktop/browser/page_snapshot.hpp"
#include "desktop/browser/testing/chromium_pipe.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::browser {
namespace {
namespace json = core::json;
using namespace std::chrono_literals;
using testing::Chromium;
using testing::data_url;

constexpr const char* kPage = R"(<!doctype html><title>Form</title>
<h1>Sign up</h1>
<main><button>Go</button> <a href="http://127.0.0.1:1/docs">Docs</a>
<label><input type="checkbox" checked> Agree</label>
<input aria-label="Name" value="Bob"></main>
<script>
console.log("hello", 42, {a: 1});
console.warn("careful");
fetch("http://127.0.0.1:1/missing").catch(() => {});
setTimeout(() => { throw new Error("boom"); }, 0);
</script>)";

TEST(PageDevtoolsChromium, SnapshotAndLogOfARealPage) {
  vesk::testing::TempDir profile;
  Chromium chromium(profile.path());
  PageLog log;
  chromium.on_event = [&](const std::string& method, const json::Value& params) {
    record_cdp_event(log, method, params);
  };
  const json::Value target =
      chromium.call("Target.createTarget", json::Object{{"url", "about:blank"}});
  const std::string session =
      chromium
          .call("Target.attachToTarget",
                json::Object{{"targetId", *target.get("targetId")}, {"flatten", true}})
          .get("sessionId")
          ->as_string();
  for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable", "Network.enable"}) {
    chromium.call(domain, json::Object{}, session);
  }
  chromium.call("Page.navigate", json::Object{{"url", data_url(kPage)}}, session);
  const bool logged = chromium.pump_until(
      [&] {
        const std::string console = console_report(log, ConsoleLevel::Debug, 100);
        return console.find("Uncaught") != std::string::npos &&
               network_report(log, false, 100).find("FAILED") != std::string::npos;
      },
      30s);
  ASSERT_TRUE(logged) << console_report(log, ConsoleLevel::Debug, 100)
                      << network_report(log, true, 100);

  const std::string console = console_report(log, ConsoleLevel::Debug, 100);
  // An inline script of a data page has no address of its own: no location.
  EXPECT_NE(console.find("[info] hello 42 Object\n[warning] careful\n"), std::string::npos)
      << console;
  EXPECT_NE(console.find("[error] Uncaught Error: boom |     at "), std::string::npos) << console;
  const std::string failed = network_report(log, false, 100);
  EXPECT_NE(failed.find("FAILED net::ERR_"), std::string::npos) << failed;
  EXPECT_NE(failed.find(" GET http://127.0.0.1:1/missing (fetch)\n"), std::string::npos) << failed;

  ElementRefs refs;
  const json::Value tree = chromium.call("Accessibility.getFullAXTree", json::Object{}, session);
  const std::string text = cut_snapshot(tree, refs, false);
  // The unnamed landmark and the label have no line; the button's and link's words are not
  // repeated.
  EXPECT_EQ(text,
            "- heading \"Sign up\" [level=1]\n"
            "- button \"Go\" [ref=e1]\n"
            "- link \"Docs\" [ref=e2] [href=http://127.0.0.1:1/docs]\n"
            "- checkbox \"Agree\" [ref=e3] [checked=true]\n"
            "- textbox \"Name\" [ref=e4] value=\"Bob\"\n");

  // Read again, with what the person typed hidden: the same refs, the value gone.
  const std::string hidden = cut_snapshot(
      chromium.call("Accessibility.getFullAXTree", json::Object{}, session), refs, true);
  EXPECT_NE(hidden.find("- textbox \"Name\" [ref=e4] value=[hidden]\n"), std::string::npos)
      << hidden;
  EXPECT_EQ(hidden.find("Bob"), std::string::npos) << hidden;
  const auto button = resolve_ref(refs, "e1");
  ASSERT_TRUE(button);
  const json::Value described =
      chromium.call("DOM.describeNode", json::Object{{"backendNodeId", *button}}, session);
  EXPECT_EQ(described.get("node")->get("nodeName")->as_string(), "BUTTON");
}

}  // namespace
}  // namespace vesk::desktop::browser
