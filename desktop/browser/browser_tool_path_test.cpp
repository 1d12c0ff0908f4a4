// The agents' browser tools through the real program: a terminal's shell calls `vesk_ide --cli`
// as an agent would, the call goes through the hook hub's router to the agents' entry and on to
// real Chromium through vesk-browser-host, and the person takes the tab over.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "desktop/browser/engine_files.hpp"
#include "desktop/browser/testing/loopback_page.hpp"
#include "testing/eventually.hpp"
#include "testing/git_repo.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::browser {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vesk::testing::eventually;

std::string quoted(const std::string& text) {
  return core::json::to_string(core::json::Value(text));
}

TEST(BrowserToolPath, AnAgentInATerminalDrivesItsPageUntilThePersonTakesIt) {
  testing::LoopbackPage served(R"html(<html><head><title>Form</title></head><body>
<button onclick="fetch('/clicked')">Send ping</button>
<form action="/sent"><input name="q" aria-label="Query"></form>
<script>console.log("ready to go")</script></body></html>)html");
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  const auto current = engine_current_dir(folders.home);
  fs::create_directories(current);
  vesk::testing::write_file(current / kEngineInfoName, R"({"version":"1","protocol":3})");
  fs::copy_file(VESK_BROWSER_HOST, host_program_path(folders.home));
  vesk::testing::GitRepo repo{vesk::testing::GitRepo::Options{.remote = false}};
  const fs::path out = root.path() / "out";
  fs::create_directories(out);
  const auto cli = [&](const std::string& tool, const std::string& arguments,
                       const std::string& file) {
    return "\"" VESK_IDE_PATH "\" --cli " + tool + " '" + arguments + "' > " +
           (out / file).string() + " 2>&1\n";
  };
  vesk::testing::write_file(
      root.path() / "agent.sh",
      // The console is read before the submit, which starts loading another document.
      cli("browser_navigate", R"({"url":")" + served.url() + "\"}", "navigate.txt") +
          cli("browser_click", R"({"ref":"e1"})", "click.txt") +
          cli("browser_console", R"({"level":"all"})", "console.txt") +
          cli("browser_type", R"({"ref":"e2","text":"hello vesk","submit":true})", "type.txt") +
          "touch " + (out / "done").string() + "\nwhile [ ! -f " + (out / "go").string() +
          " ]; do sleep 0.1; done\n" + cli("browser_snapshot", "{}", "refused.txt") + "touch " +
          (out / "done2").string() + "\n");
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders, {{"SHELL", "/bin/sh"}});
  const auto reply =
      ide.call("create_terminal", R"({"worktreePath":)" + quoted(repo.root().string()) +
                                      R"(,"cols":80,"rows":24,"command":)" +
                                      quoted("sh " + (root.path() / "agent.sh").string()) + "}");
  ASSERT_EQ(*reply.get("ok"), core::json::Value(true)) << core::json::to_string(reply);

  ASSERT_TRUE(eventually([&] { return fs::exists(out / "done"); }));
  const std::string navigate = vesk::testing::read_file(out / "navigate.txt");
  EXPECT_NE(navigate.find(R"(- button "Send ping" [ref=e1])"), std::string::npos) << navigate;
  EXPECT_NE(navigate.find(R"(- textbox "Query" [ref=e2])"), std::string::npos) << navigate;
  EXPECT_EQ(vesk::testing::read_file(out / "click.txt"), "Clicked e1.\n");
  EXPECT_EQ(vesk::testing::read_file(out / "type.txt"), "Typed.\n");
  const std::string console = vesk::testing::read_file(out / "console.txt");
  EXPECT_NE(console.find("ready to go"), std::string::npos) << console;
  ASSERT_TRUE(eventually([&] {
    const auto seen = served.requests();
    return std::find(seen.begin(), seen.end(), "GET /sent?q=hello+vesk HTTP/1.1") != seen.end();
  }));
  const auto seen = served.requests();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "GET /clicked HTTP/1.1"), seen.end());

  // The worktree's agent page is the one page; the person takes it, and the agent is refused.
  const auto pages = ide.call("browser_pages", "{}");
  ASSERT_EQ(pages.get("data")->as_array().size(), 1u) << core::json::to_string(pages);
  EXPECT_EQ(*pages.get("data")->as_array()[0].get("agentPage"), core::json::Value(true));
  EXPECT_EQ(*ide.call("browser_page_take_control", R"({"page":1})").get("ok"),
            core::json::Value(true));
  vesk::testing::write_file(out / "go", "");
  ASSERT_TRUE(eventually([&] { return fs::exists(out / "done2"); }));
  EXPECT_EQ(vesk::testing::read_file(out / "refused.txt"),
            "the person is using this tab now; you cannot act on it until they give it back\n");
  ide.call("browser_close", "{}");
}

}  // namespace
}  // namespace vesk::desktop::browser
