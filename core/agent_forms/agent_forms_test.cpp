#include <gtest/gtest.h>

#include <string>

#include "core/agent_forms/small_forms.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::agent_forms {
namespace {

std::string read_failure(auto read) {
  return testing::failure_text<json::Error>(read);
}

TEST(SmallForms, EnumsReadExactNamesOnly) {
  EXPECT_EQ(read_failure([] { json::from_value<AgentEffort>(json::Value("Max")); }),
            "unknown variant `Max`, expected one of `low`, `medium`, `high`, `xhigh`, `max`");
  EXPECT_EQ(read_failure([] { json::from_value<RuleMode>(json::Value("some")); }),
            "unknown variant `some`, expected one of `none`, `all`, `tools`");

  EXPECT_EQ(json::from_value<AgentEffort>(json::parse(R"({"high": null})")), AgentEffort::High);
  EXPECT_EQ(json::from_str<AgentEffort>("\"xhigh\""), AgentEffort::Xhigh);
  EXPECT_EQ(json::to_string(RuleMode::Tools), "\"tools\"");
  EXPECT_EQ(json::to_string(ConversationKind::Channel), "\"channel\"");
  EXPECT_EQ(json::to_string(ConversationKind::Thread), "\"thread\"");
}

TEST(SmallForms, PromptFromParsedReply) {
  EXPECT_EQ(json::from_value<Prompt>(
                json::parse(R"({"shell": "/bin/zsh", "path": "/tmp/p", "extra": 1})")),
            (Prompt{"/tmp/p", "/bin/zsh"}));
  EXPECT_EQ(json::from_value<Prompt>(json::parse(R"(["/tmp/p", "bash"])")),
            (Prompt{"/tmp/p", "bash"}));
  EXPECT_EQ(read_failure([] { json::from_value<Prompt>(json::parse(R"(["/tmp/p"])")); }),
            "invalid length 1, expected struct Prompt with 2 elements");
  EXPECT_EQ(read_failure([] { json::from_value<Prompt>(json::parse("{}")); }),
            "missing field `path`");
  EXPECT_EQ(read_failure([] { json::from_value<Prompt>(json::Value(true)); }),
            "invalid type: boolean `true`, expected struct Prompt");
}

}  // namespace
}  // namespace vesk::core::agent_forms
