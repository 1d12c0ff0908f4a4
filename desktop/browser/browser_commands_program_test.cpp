// The browser commands of the real program over the scripted fake host: their arguments, their
// answers and failures, and the changes they announce.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/json/json.hpp"
#include "desktop/browser/engine_files.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::browser {
namespace {

namespace json = core::json;

struct BrowserCommandsProgram : ::testing::Test {
  BrowserCommandsProgram() {
    const auto current = engine_current_dir(folders.home);
    std::filesystem::create_directories(current);
    vesk::testing::write_file(current / kEngineInfoName, R"({"version":"1","protocol":3})");
    const auto program = host_program_path(folders.home);
    vesk::testing::write_file(
        program, std::string("#!/bin/sh\nexec ") + VESK_FAKE_BROWSER_HOST + " echo \"$@\"\n");
    ::chmod(program.c_str(), 0700);
    ide = std::make_unique<vesk::testing::RunningIde>(VESK_IDE_PATH, folders);
    ide->on_frame = [this](std::string_view frame, bool binary) {
      if (!binary && frame.find("browser-control-changed") != std::string_view::npos)
        controls.emplace_back(frame);
    };
  }
  // The answer's JSON text, or "error KIND: MESSAGE", or "refused: TEXT" for the command
  // layer's own refusal.
  std::string call(std::string_view command, const std::string& args = "{}") {
    const json::Value reply = ide->call(command, args);
    if (reply.get("ok")->as_bool()) return json::to_string(*reply.get("data"));
    const json::Value& error = *reply.get("error");
    if (error.is_string()) return "refused: " + error.as_string();
    return "error " + error.get("kind")->as_string() + ": " + error.get("message")->as_string();
  }

  vesk::testing::TempDir dir;
  vesk::testing::IdeFolders folders = vesk::testing::IdeFolders::under(dir / "ide");
  std::unique_ptr<vesk::testing::RunningIde> ide;
  std::vector<std::string> controls;
};

TEST_F(BrowserCommandsProgram, ArgumentsAreCheckedBeforeAnyBodyRuns) {
  const std::string not_running = "error browser: the browser is not running";
  EXPECT_EQ(call("browser_back"), not_running);
  EXPECT_EQ(call("browser_navigate", R"({"url":"intranet"})"),
            "error browser: enter an http or https address");
  for (const std::string args : {R"({})", R"({"ignoreCache":"yes"})"}) {
    EXPECT_EQ(call("browser_reload", args).rfind("refused: ", 0), 0u) << args;
  }
  for (const std::string page : {"-1", "1.5", "4294967296", "\"1\""}) {
    EXPECT_EQ(call("browser_page_state", R"({"page":)" + page + "}").rfind("refused: ", 0), 0u)
        << page;
  }
  EXPECT_EQ(call("browser_page_state", R"({"page":4294967295})"),
            R"({"status":"stopped","url":"","title":"","loading":false,"canGoBack":false,)"
            R"("canGoForward":false,"error":null,"detached":false,"page":null,"crashed":false})");
  EXPECT_EQ(call("browser_pages"), "[]");
  EXPECT_EQ(call("browser_thumbnails"), "[]");
}

TEST_F(BrowserCommandsProgram, PagesOpenMoveBetweenWindowsAndChangeHands) {
  // With no page shown an address goes nowhere.
  EXPECT_EQ(call("browser_open", R"({"url":null})"),
            R"({"status":"running","url":"","title":"","loading":false,"canGoBack":false,)"
            R"("canGoForward":false,"error":null,"detached":false,"page":null,"crashed":false})");
  EXPECT_NE(call("browser_open", R"({"url":"example.com"})").find(R"("page":null)"),
            std::string::npos);
  EXPECT_EQ(call("browser_pages"), "[]");

  const std::string page =
      R"({"id":1,"owner":{"kind":"workspace","worktreePath":"/w"},"url":"","title":"",)"
      R"("loading":false,"agent":null,"detached":false,"agentPage":false,"holder":"agent",)"
      R"("crashed":false})";
  EXPECT_EQ(call("browser_page_new", R"({"worktreePath":"/w"})"), page);
  EXPECT_NE(call("browser_state").find(R"("page":1)"), std::string::npos);
  EXPECT_EQ(call("browser_reload", R"({"ignoreCache":true})"), "null");
  EXPECT_EQ(call("browser_navigate", R"({"url":"localhost:3000"})"), "null");

  EXPECT_EQ(call("browser_page_detach", R"({"page":9})"),
            "error browser: the browser is not running");
  EXPECT_EQ(call("browser_page_detach", R"({"page":1})"), "null");
  EXPECT_EQ(call("browser_page_detach", R"({"page":1})"), "null");  // its window gets the focus
  EXPECT_NE(call("browser_pages").find(R"("detached":true)"), std::string::npos);
  EXPECT_NE(call("browser_page_show", R"({"page":1})").find(R"("detached":true)"),
            std::string::npos);
  EXPECT_EQ(call("browser_page_attach", R"({"page":1})"), "null");
  EXPECT_NE(call("browser_pages").find(R"("detached":false)"), std::string::npos);
  EXPECT_EQ(call("browser_place", R"({"page":1,"x":0,"y":40.5,"width":800,"height":600})"), "null");
  EXPECT_EQ(call("browser_hide"), "null");

  // Hand-over: only the agent's tab can be taken; giving back a tab the agent holds is nothing.
  EXPECT_EQ(call("browser_page_take_control", R"({"page":1})"),
            "error browser: only the tab an agent uses can be taken over");
  EXPECT_EQ(call("browser_page_hand_back", R"({"page":1})"), "null");
  EXPECT_EQ(call("browser_page_assign_agent", R"({"page":1})"), "null");
  EXPECT_EQ(call("browser_page_take_control", R"({"page":1})"), "null");
  EXPECT_NE(call("browser_pages").find(R"("agentPage":true,"holder":"person")"), std::string::npos);
  EXPECT_EQ(call("browser_page_new", R"({"worktreePath":"/w"})").substr(0, 8), R"({"id":2,)");
  EXPECT_EQ(call("browser_page_assign_agent", R"({"page":2})"),
            "error browser: the person is using the agent's tab; they must give it back first");
  EXPECT_EQ(call("browser_page_hand_back", R"({"page":1})"), "null");
  EXPECT_EQ(call("browser_page_hand_back", R"({"page":9})"),
            "error browser: the browser is not running");
  call("browser_pages");  // events sent before this answer have arrived
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_NE(controls[0].find(R"({"page":1,"holder":"person"})"), std::string::npos);
  EXPECT_NE(controls[1].find(R"({"page":1,"holder":"agent"})"), std::string::npos);

  // Closing: an unknown page is nothing; the browser's close takes the detached windows first.
  EXPECT_EQ(call("browser_page_close", R"({"page":42})"), "null");
  EXPECT_EQ(call("browser_page_close", R"({"page":2})"), "null");
  EXPECT_EQ(call("browser_page_detach", R"({"page":1})"), "null");
  EXPECT_EQ(call("browser_close"), "null");
  EXPECT_EQ(call("browser_pages"), "[]");
  EXPECT_NE(call("browser_state").find(R"("status":"stopped")"), std::string::npos);
}

TEST_F(BrowserCommandsProgram, TheRecordingPanelsCommands) {
  const std::string not_running = "error browser: the browser is not running";
  const std::string save = R"({"page":1,"bot":null,"name":"s","description":"d","body":"Steps"})";
  for (const char* command :
       {"browser_page_recording_start", "browser_page_recording_stop",
        "browser_page_recording_state", "browser_page_recording_discard", "browser_page_share"}) {
    EXPECT_EQ(call(command, R"({"page":1})"), not_running) << command;
  }
  EXPECT_EQ(call("browser_page_recording_save_skill", save), not_running);

  call("browser_page_new", R"({"worktreePath":"/w"})");
  EXPECT_EQ(call("browser_page_recording_state", R"({"page":1})"),
            R"({"status":"idle","markdown":null,"agentReadsPage":true,"bot":null})");
  EXPECT_EQ(call("browser_page_recording_start", R"({"page":1})"),
            "error browser: the person must hold the tab to record what they do on it");
  EXPECT_EQ(call("browser_page_recording_stop", R"({"page":1})"), "null");
  EXPECT_EQ(call("browser_page_share", R"({"page":1})"), "null");
  EXPECT_EQ(call("browser_page_recording_save_skill", save),
            "error invalidBot: there is no stopped recording to save");
}

}  // namespace
}  // namespace vesk::desktop::browser
