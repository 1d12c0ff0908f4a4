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

TEST(SmallForms, EndpointFromText) {
  EXPECT_EQ(json::from_str<Endpoint>(R"({"port": 4100, "token": "ab"})"), (Endpoint{4100, "ab"}));
  EXPECT_EQ(read_failure([] { json::from_str<Endpoint>(R"({"port": 70000, "token": "ab"})"); }),
            "invalid value: integer `70000`, expected u16 at line 1 column 14");
  EXPECT_EQ(
      read_failure([] { json::from_str<Endpoint>(R"({"port": 1, "port": 2, "token": "ab"})"); }),
      "duplicate field `port` at line 1 column 18");
  EXPECT_EQ(read_failure([] { json::from_str<Endpoint>(R"({"token": "ab"})"); }),
            "missing field `port` at line 1 column 15");
  EXPECT_EQ(json::to_string(Endpoint{80, "t"}), R"({"port":80,"token":"t"})");
}

}  // namespace
}  // namespace vesk::core::agent_forms
