#include "desktop/browser/page_recording.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace vesk::desktop::browser {
namespace {

namespace command = browser_protocol::command;

TEST(PageRecording, MarkdownOfEveryStepKind) {
  Recording recording = new_recording("https://example.com/a/b?q=secret#frag", 1);
  for (RecordedStep step : std::vector<RecordedStep>{
           step::Click{"button", "Sign in"}, step::Typing{}, step::Click{}, step::Click{"link", {}},
           step::Scroll{}, step::Key{"Enter"}, step::Key{}, step::Edit{"Select all"}}) {
    push_step(recording, step);
  }
  EXPECT_EQ(recording_steps_markdown(recording),
            "# Browser steps\n\nTyped, pasted and shown text, and pictures, were not kept.\n"
            "\n1. Open example.com\n"
            "\n2. Click the button \"Sign in\"\n"
            "\n3. Type (text not kept)\n"
            "\n4. Click\n"
            "\n5. Click a link\n"
            "\n6. Scroll\n"
            "\n7. Press Enter\n"
            "\n8. Press a key (not kept)\n"
            "\n9. Select all (content not kept)\n");
  for (const char* blank : {"about:blank", "not an address", ""}) {
    EXPECT_EQ(new_recording(blank, 1).steps, std::vector<RecordedStep>{step::Open{}}) << blank;
  }
}

TEST(PageRecording, StopsKeepingStepsAtTwoHundred) {
  Recording recording = new_recording("about:blank", 1);
  for (int i = 1; i < 200; ++i) ASSERT_EQ(push_step(recording, step::Scroll{}), i);
  EXPECT_FALSE(recording.cut_short);
  EXPECT_EQ(push_step(recording, step::Typing{}), std::nullopt);
  EXPECT_TRUE(recording.cut_short);
  EXPECT_EQ(recording.steps.size(), 200u);
  const std::string markdown = recording_steps_markdown(recording);
  EXPECT_NE(markdown.find("\n200. Scroll\n\nThe recording stopped after 200 steps.\n"),
            std::string::npos);
  EXPECT_EQ(markdown.find("201."), std::string::npos);
}

TEST(PageRecording, ClickTargetsFillOnlyTheirOwnClick) {
  Recording recording = new_recording("about:blank", 4);
  push_step(recording, step::Click{});
  push_step(recording, step::Scroll{});
  const ClickTarget target{"button", "Save"};
  apply_click_target(recording, 3, 1, target);  // an earlier hold
  apply_click_target(recording, 4, 2, target);  // not a click
  apply_click_target(recording, 4, 9, target);  // past the end
  EXPECT_EQ(recording.steps[1], RecordedStep(step::Click{}));
  apply_click_target(recording, 4, 1, target);
  EXPECT_EQ(recording.steps[1], RecordedStep(step::Click{"button", "Save"}));
}

TEST(PageRecording, StepsOfInput) {
  using browser_protocol::EditCommand;
  using browser_protocol::KeyKind;
  const std::vector<std::pair<browser_protocol::PageCommand, std::optional<RecordedStep>>> cases{
      {command::MouseClick{1, 2, {}, true, 1, 0}, step::Click{}},
      {command::MouseClick{1, 2, {}, false, 1, 0}, std::nullopt},
      {command::MouseMove{1, 2, 0, false}, std::nullopt},
      {command::MouseWheel{1, 2, 0, 120, 0}, step::Scroll{}},
      {command::Key{KeyKind::Down, 13, 13, 0, 0}, step::Key{"Enter"}},
      {command::Key{KeyKind::Down, 46, 46, 0, 0}, step::Key{"Delete"}},
      {command::Key{KeyKind::Down, 65, 38, 0, 0}, step::Key{}},
      {command::Key{KeyKind::Up, 13, 13, 0, 0}, std::nullopt},
      {command::Edit{EditCommand::SelectAll}, step::Edit{"Select all"}},
      {command::Edit{EditCommand::Paste}, step::Edit{"Paste"}},
      {command::Text{"my password"}, step::Typing{}},
      {command::Focus{true}, std::nullopt},
      {command::Navigate{"https://example.com/"}, std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(step_of_input(input), expected) << core::json::to_string(input);
  }
}

TEST(PageRecording, SafeLabels) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"  Sign in \n", "Sign in"},
      {"Say \"hi\" `now`", "Say 'hi' 'now'"},
      {std::string(60, 'a'), std::string(60, 'a')},
      {std::string(61, 'a'), std::nullopt},
      {std::string(30, 'e') + std::string(30, 'e'), std::string(60, 'e')},
      {"   ", std::nullopt},
      {"Order 123", "Order 123"},
      {"Order 1234", std::nullopt},
      {"Mail me@example.com", std::nullopt},
      {"Go to https://x", std::nullopt},
      {"tab\there", std::nullopt},
      {"next\xc2\x85line", std::nullopt},  // U+0085 inside
      {"Größe ändern", "Größe ändern"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(safe_label(text), expected) << text;
  // Sixty characters of two bytes each are still sixty characters.
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += "é";
  EXPECT_EQ(safe_label(wide), wide);
}

TEST(PageRecording, ClickTargetOfAccessibilityNode) {
  const std::vector<std::pair<std::string, std::optional<ClickTarget>>> cases{
      {R"({"nodes":[{"role":{"value":"button"},"name":{"value":"Sign in"}}]})",
       ClickTarget{"button", "Sign in"}},
      {R"({"nodes":[{"role":{"value":"link"},"name":{"value":"Call 5551234"}}]})",
       ClickTarget{"link", std::nullopt}},
      {R"({"nodes":[{"role":{"value":"switch"}}]})", ClickTarget{"switch", std::nullopt}},
      {R"({"nodes":[{"role":{"value":"StaticText"},"name":{"value":"x"}}]})", std::nullopt},
      {R"({"nodes":[{"role":{"value":"Button"}}]})", std::nullopt},
      {R"({"nodes":[]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [answer, expected] : cases) {
    EXPECT_EQ(click_target_of(core::json::parse(answer)), expected) << answer;
  }
}

}  // namespace
}  // namespace vesk::desktop::browser
