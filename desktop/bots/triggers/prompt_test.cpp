// The triggered turn's prompt over a real bot folder: the golden text with a skill, the webhook
// context guard, skills that are not enabled and the 16 KiB total of skill texts.
#include "desktop/bots/triggers/prompt.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop/bots/home/skill_manifest.hpp"
#include "desktop/bots/triggers/permissions.hpp"
#include "testing/golden_file.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using vesk::testing::failure_text;

class TriggerPromptTest : public ::testing::Test {
 protected:
  TriggerPromptTest() { fs::create_directories(bot_); }

  // A skill whose SKILL.md is `bytes` long.
  void install(const std::string& name, size_t bytes) {
    // In the normal form the skill is read in: a body that ends with its line break.
    std::string text = skill_manifest_text({name, "does things", ""});
    text += std::string(bytes - text.size() - 1, 'x') + "\n";
    vesk::testing::write_file(bot_ / ".claude" / "skills" / name / "SKILL.md", text);
  }
  std::string refusal(const TriggerConfig& config, const TriggerEvent& event) {
    return failure_text<TriggerRefusal>(
        [&] { build_trigger_prompt(config, event, open_held_root(bot_)); });
  }

  vesk::testing::TempDir dir_;
  fs::path bot_ = dir_.path() / "ana";
};

TriggerEvent pull_event() {
  TriggerEvent event;
  event.id = 41;
  event.at = 1700000000;
  event.event = TriggerEventKind::PullOpened;
  event.repository_id = 7;
  event.repository = "acme/app";
  event.branch = "main";
  event.pull_request = 12;
  event.head_sha = std::string(40, 'a');
  event.labels = {"bug"};
  return event;
}

TEST_F(TriggerPromptTest, ThePromptQuotesTheOwnerConfigurationThenTheEventFacts) {
  vesk::testing::write_file(bot_ / ".claude" / "skills" / "lint" / "SKILL.md",
                            skill_manifest_text({"lint", "Lints", "Run the linter.\n"}));
  TriggerConfig config;
  config.name = "Review PRs";
  config.instructions = "Review the change with skill://lint.";
  vesk::testing::expect_golden_file(
      fs::path(VESK_BOTS_TESTDATA) / "trigger_prompt.txt",
      build_trigger_prompt(config, pull_event(), open_held_root(bot_)));
}

TEST_F(TriggerPromptTest, RefusesAnEventThatDoesNotFitTheRuleOrSkillsItCannotUse) {
  TriggerConfig plain;
  plain.instructions = "Look.";
  TriggerConfig webhook = plain;
  webhook.webhook_payload = WebhookPayloadConfig{{}, {"/action"}};
  TriggerEvent received = pull_event();
  received.event = TriggerEventKind::WebhookReceived;
  received.webhook_context = WebhookContext{{"/action", "opened"}};
  TriggerEvent opened_with_context = received;
  opened_with_context.event = TriggerEventKind::PullOpened;
  TriggerEvent other_path = received;
  other_path.webhook_context = WebhookContext{{"/sender", "x"}};

  EXPECT_NO_THROW(build_trigger_prompt(webhook, received, open_held_root(bot_)));
  EXPECT_NO_THROW(build_trigger_prompt(plain, pull_event(), open_held_root(bot_)));
  EXPECT_EQ(refusal(webhook, pull_event()), kPayloadMismatch);
  EXPECT_EQ(refusal(webhook, opened_with_context), kPayloadMismatch);
  EXPECT_EQ(refusal(webhook, other_path), kPayloadMismatch);
  EXPECT_EQ(refusal(plain, received), kPayloadMismatch);

  TriggerConfig skilled = plain;
  skilled.skill = "deploy";
  EXPECT_EQ(refusal(skilled, pull_event()), kSkillNotEnabled);
}

TEST_F(TriggerPromptTest, SkillTextsMayTotalSixteenKibibytes) {
  install("one", 8192);
  install("two", 8192);
  TriggerConfig config;
  config.instructions = "skill://one skill://two";
  const std::string prompt = build_trigger_prompt(config, pull_event(), open_held_root(bot_));
  EXPECT_NE(prompt.find("\n\nSelected owner skill: two\n"), std::string::npos);
  EXPECT_NE(prompt.find(std::string(8000, 'x')), std::string::npos);
  install("two", 8193);
  EXPECT_EQ(refusal(config, pull_event()), kSkillContentTooLarge);
}

}  // namespace
}  // namespace vesk::desktop::bots
