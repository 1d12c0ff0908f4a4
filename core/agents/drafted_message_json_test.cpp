// A drafted commit message as the remote server answers it, read back from the parsed reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/agents/commit_message_draft.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::agents {
namespace {

namespace json = vesk::core::json;

DraftedMessage read(std::string_view text) {
  return json::from_value<DraftedMessage>(json::parse(text));
}

TEST(DraftedMessageJson, ReadsTheRemoteResult) {
  const DraftedMessage full{"fix: keep the cursor", "Body.\n", "Codex"};
  const std::string text = R"({"summary":"fix: keep the cursor","description":"Body.\n",)"
                           R"("agentLabel":"Codex"})";
  EXPECT_EQ(json::to_string(full), text);
  EXPECT_EQ(read(text), full);
  EXPECT_EQ(json::from_str<DraftedMessage>(text), full);
  EXPECT_EQ(read(R"({"agentLabel":"Claude Code","description":"","summary":"s","extra":[1]})"),
            (DraftedMessage{"s", "", "Claude Code"}));
  EXPECT_EQ(read(R"(["s","d","OpenCode"])"), (DraftedMessage{"s", "d", "OpenCode"}));

  struct Refusal {
    std::string text;
    std::string failure;
  };
  for (const auto& [input, failure] : std::vector<Refusal>{
           {R"({"summary":"s","description":"d"})", "missing field `agentLabel`"},
           {R"({"agentLabel":"a"})", "missing field `summary`"},
           {R"({"summary":"s","agentLabel":"a"})", "missing field `description`"},
           {R"({"summary":"s","description":null,"agentLabel":"a"})",
            "invalid type: null, expected a string"},
           {R"({"summary":"s","description":"d","agent_label":"a"})", "missing field `agentLabel`"},
           {R"(["s","d"])", "invalid length 2, expected struct DraftedMessage with 3 elements"},
           {R"(true)", "invalid type: boolean `true`, expected struct DraftedMessage"}}) {
    EXPECT_EQ(testing::failure_text<json::Error>([&] { read(input); }), failure) << input;
  }
  EXPECT_EQ(testing::failure_text<json::Error>([] {
              json::from_str<DraftedMessage>(
                  R"({"summary":"a","summary":"b","description":"","agentLabel":""})");
            }),
            "duplicate field `summary` at line 1 column 24");
}

}  // namespace
}  // namespace vesk::core::agents
