// The page window commands over a window layer that cannot open page windows.
#include "desktop/browser/browser_commands.hpp"

#include <gtest/gtest.h>

#include "desktop/browser/browser_windows.hpp"
#include "desktop/browser/testing/service_fixture.hpp"
#include "desktop/ipc/testing/command_harness.hpp"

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

}  // namespace
}  // namespace vesk::desktop::browser
