// The person's recording of a tab: its slots over the scripted fake host, and recorded clicks
// completed with their element over real Chromium.
#include <gtest/gtest.h>

#include "desktop/browser/testing/loopback_page.hpp"
#include "desktop/browser/testing/service_fixture.hpp"
#include "testing/eventually.hpp"

namespace vesk::desktop::browser {
namespace {

using namespace testing;
namespace command = browser_protocol::command;

const std::string kHeader =
    "# Browser steps\n\nTyped, pasted and shown text, and pictures, were not kept.\n";

TEST_F(BrowserServiceTest, ARecordingBecomesADraftThatOutlivesTheHold) {
  install_fake("echo");
  auto browser = service();
  const uint32_t tab = browser->agent_page(kOwner);
  const std::string not_running = "the browser is not running";
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { browser->start_recording(99); }, [&] { browser->stop_recording(99); },
           [&] { browser->discard_recording(99); }, [&] { browser->share_page(99); },
           [&] { browser->recording_state(99); }}) {
    EXPECT_EQ(error_of(call), not_running);
  }
  EXPECT_EQ(error_of([&] { browser->start_recording(tab); }),
            "the person must hold the tab to record what they do on it");
  EXPECT_EQ(browser->recording_state(tab), (RecordingState{RecordingStatus::Idle, {}, true, {}}));
  // Input while nobody records is only passed on.
  browser->send_input(tab, command::MouseWheel{1, 1, 0, 120, 0});

  browser->take_control(tab);
  browser->start_recording(tab);
  browser->send_input(tab, command::MouseMove{5, 5, 0, false});
  browser->send_input(tab, command::MouseWheel{5, 5, 0, 120, 0});
  browser->start_recording(tab);  // continues the same recording
  browser->send_input(tab, command::Text{"secret"});
  browser->send_input(tab, command::Key{browser_protocol::KeyKind::Down, 9, 9, 0, 0});
  browser->send_input(tab, command::Key{browser_protocol::KeyKind::Up, 9, 9, 0, 0});
  EXPECT_EQ(browser->recording_state(tab),
            (RecordingState{RecordingStatus::Recording, {}, false, {}}));
  browser->stop_recording(tab);
  const std::string first =
      kHeader + "\n1. Open a page\n\n2. Scroll\n\n3. Type (text not kept)\n" + "\n4. Press Tab\n";
  EXPECT_EQ(browser->recording_state(tab),
            (RecordingState{RecordingStatus::Draft, first, false, {}}));
  browser->stop_recording(tab);  // nothing under way: the draft stays
  EXPECT_EQ(browser->recording_state(tab).markdown, first);

  // A second recording shows the first draft until it is stopped itself; giving the tab back
  // drops it and keeps the draft.
  browser->start_recording(tab);
  browser->send_input(tab, command::Edit{browser_protocol::EditCommand::Paste});
  EXPECT_EQ(browser->recording_state(tab),
            (RecordingState{RecordingStatus::Recording, first, false, {}}));
  browser->hand_back(tab);
  EXPECT_EQ(browser->recording_draft(tab).second, first);
  EXPECT_EQ(browser->recording_state(tab).status, RecordingStatus::Draft);
  // Input the agent's tab gets now is no step.
  browser->send_input(tab, command::MouseWheel{1, 1, 0, 120, 0});
  EXPECT_EQ(browser->recording_state(tab).markdown, first);

  browser->share_page(tab);
  EXPECT_EQ(browser->recording_state(tab),
            (RecordingState{RecordingStatus::Draft, first, true, {}}));
  browser->discard_recording(tab);
  EXPECT_EQ(browser->recording_state(tab), (RecordingState{RecordingStatus::Idle, {}, true, {}}));

  const uint32_t bot_tab = browser->create_page(page_owner::Bot{"helper"}, false);
  EXPECT_EQ(browser->recording_state(bot_tab).bot, "helper");
  browser->close_browser();
  EXPECT_EQ(error_of([&] { browser->send_input(tab, command::Text{"x"}); }), not_running);
}

TEST_F(BrowserServiceTest, TypingKeysAndEditsCloseAPageToAgentsAndThePointerDoesNot) {
  install_fake("echo");
  auto browser = service();
  using browser_protocol::KeyKind;
  struct Case {
    browser_protocol::PageCommand input;
    bool closes;
  };
  for (const Case& c : std::vector<Case>{
           {command::Text{"a"}, true},
           {command::Key{KeyKind::Down, 65, 38, 0, 0}, true},
           {command::Edit{browser_protocol::EditCommand::Undo}, true},
           {command::Key{KeyKind::Up, 65, 38, 0, 0}, false},
           {command::MouseMove{5, 5, 0, false}, false},
           {command::MouseClick{5, 5, browser_protocol::MouseButton::Left, true, 1, 16}, false},
           {command::MouseWheel{5, 5, 0, 100, 0}, false},
           {command::Focus{true}, false}}) {
    const uint32_t tab = browser->new_page(kOwner, std::nullopt).id;
    browser->send_input(tab, c.input);
    EXPECT_EQ(browser->is_closed_to_agents(tab), c.closes) << c.input.index();
  }
  browser->close_browser();
}

TEST_F(BrowserServiceChromiumTest, ARecordedClickNamesTheButtonItHit) {
  LoopbackPage served(
      "<html><body style='margin:0'>"
      "<button style='position:absolute;left:0;top:0;width:200px;height:100px'>Sign in</button>"
      "<p style='position:absolute;left:0;top:300px'>Plain words</p></body></html>");
  auto browser = chromium_service();
  const uint32_t tab = browser->agent_page(kOwner);
  const uint32_t since = browser->load_count(tab);
  browser->send_page_command(tab, command::Navigate{served.url() + "path?q=1"});
  browser->wait_for_load(tab, since, 20s);
  browser->take_control(tab);
  browser->start_recording(tab);
  for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{50, 50}, {20, 310}}) {
    browser->send_input(tab, command::MouseMove{x, y, 0, false});
    browser->send_input(tab,
                        command::MouseClick{x, y, browser_protocol::MouseButton::Left, true, 1, 0});
    browser->send_input(
        tab, command::MouseClick{x, y, browser_protocol::MouseButton::Left, false, 1, 0});
  }
  browser->stop_recording(tab);
  // The element arrives after the stop and completes the draft; the paragraph stays a click.
  const std::string expected =
      kHeader + "\n1. Open 127.0.0.1\n\n2. Click the button \"Sign in\"\n\n3. Click\n";
  vesk::testing::eventually([&] { return browser->recording_state(tab).markdown == expected; },
                            20s);
  EXPECT_EQ(browser->recording_state(tab).markdown, expected);
  browser->close_browser();
}

}  // namespace
}  // namespace vesk::desktop::browser
