// The page window commands over a window layer that cannot open page windows.
#include "desktop/browser/browser_commands.hpp"

#include <gtest/gtest.h>

#include "desktop/bots/registry/root.hpp"
#include "desktop/browser/browser_windows.hpp"
#include "desktop/browser/testing/service_fixture.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/hostile_git.hpp"

namespace vesk::desktop::browser {
namespace {

using namespace testing;

TEST_F(BrowserServiceTest, APageWhoseWindowCannotOpenStaysInTheMainWindow) {
  install_fake("echo");
  ipc::testing::CommandHarness harness([] {
    ipc::CommandTable table;
    register_browser_commands(table);
    return table;
  }());
  auto browser = harness.manage(service());
  harness.manage<BrowserWindows>(
      std::make_shared<LabelTableWindows>(browser, "this window layer opens no page windows"));
  ASSERT_TRUE(harness.call("browser_page_new", R"({"worktreePath":"/w"})").ok);
  const ipc::Reply refused = harness.call("browser_page_detach", R"({"page":1})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(json::to_string(refused.value),
            R"({"kind":"browser","message":"could not open the browser window: this window )"
            R"(layer opens no page windows"})");
  EXPECT_FALSE(browser->page_info(1)->detached);
  EXPECT_TRUE(browser->is_current(1));
  browser->close_browser();
}

TEST_F(BrowserServiceTest, WithoutWindowsTheMainViewRendersItsPageOnlyWhilePlaced) {
  install_fake("echo");
  ipc::testing::CommandHarness harness([] {
    ipc::CommandTable table;
    register_browser_commands(table);
    return table;
  }());
  auto views = std::make_shared<RecordingViews>();
  auto browser = harness.manage(service({}, views));
  harness.manage<BrowserWindows>(std::make_shared<LabelTableWindows>(browser));
  ASSERT_TRUE(harness.call("browser_page_new", R"({"worktreePath":"/w"})").ok);
  ASSERT_TRUE(views->wait_frames(1));
  // A call's answer comes after every frame of the commands sent before it.
  const auto frames_now = [&] {
    browser->cdp_call(1, "Runtime.evaluate", json::Value(json::Object{}), 5s);
    return views->frames().size();
  };
  // Placed, the page renders; hidden, it does not, whatever asks it to; another window's view
  // leaves the main window's hidden; placed again, it renders.
  ASSERT_TRUE(
      harness.call("browser_place", R"({"page":1,"x":10,"y":20,"width":400.4,"height":0})").ok);
  EXPECT_EQ(frames_now(), 2u);
  ASSERT_TRUE(harness.call("browser_hide").ok);
  browser->show_page(1);
  EXPECT_EQ(frames_now(), 2u);
  ASSERT_TRUE(harness.call("browser_place", R"({"page":1,"x":0,"y":0,"width":8,"height":8})",
                           {.window = "other"})
                  .ok);
  browser->show_page(1);
  EXPECT_EQ(frames_now(), 2u);
  ASSERT_TRUE(harness.call("browser_place", R"({"page":1,"x":0,"y":0,"width":8,"height":8})").ok);
  EXPECT_EQ(frames_now(), 3u);
  browser->close_browser();
}

TEST_F(BrowserServiceTest, AStoppedRecordingSavesAsASkillOfTheChosenBot) {
  install_fake("echo");
  const std::filesystem::path bots = dir_.path() / "bots";
  vesk::testing::write_file(bots / "b" / "bot.json", "{}");
  vesk::testing::ScopedEnv home("VESK_HOME", dir_.path().string());
  ipc::testing::CommandHarness harness([] {
    ipc::CommandTable table;
    register_browser_commands(table);
    return table;
  }());
  auto browser = harness.manage(service());
  harness.manage(std::make_shared<bots::BotsRoot>(bots::BotsRoot{bots}));
  const uint32_t tab = browser->agent_page(kOwner);
  browser->take_control(tab);
  const auto call = [&](std::string_view name, const std::string& args) {
    const ipc::Reply reply = harness.call(name, args);
    return json::to_string(reply.value);
  };
  const std::string page = R"({"page":)" + std::to_string(tab);
  const std::string save = page + R"(,"name":"sign-in","description":"Signs in","body":"Steps\n")";
  EXPECT_EQ(call("browser_page_recording_save_skill", save + R"(,"bot":"b"})"),
            R"({"kind":"invalidBot","message":"there is no stopped recording to save"})");
  call("browser_page_recording_start", page + "}");
  call("browser_page_recording_stop", page + "}");
  EXPECT_EQ(call("browser_page_recording_save_skill", save + "}"),
            R"({"kind":"invalidBot","message":"choose the bot that keeps this skill"})");
  EXPECT_EQ(call("browser_page_recording_save_skill", save + R"(,"bot":"b"})"),
            R"([{"name":"sign-in","description":"Signs in"}])");
  EXPECT_EQ(call("browser_page_recording_save_skill", save + R"(,"bot":"b"})"),
            R"({"kind":"invalidBot","message":"the bot already has a skill with that name"})");
  EXPECT_EQ(
      call("browser_page_recording_state", page + "}"),
      R"({"status":"draft","markdown":"# Browser steps\n\nTyped, pasted and shown text, )"
      R"(and pictures, were not kept.\n\n1. Open a page\n","agentReadsPage":true,"bot":null})");
  browser->close_browser();
}

}  // namespace
}  // namespace vesk::desktop::browser
