// Mentions of channel members, the hand-off note, and the reading of a routing answer.
#include "desktop/bots/conversations/channel_mentions.hpp"

#include <gtest/gtest.h>

#include "desktop/bots/conversations/channel_routing.hpp"

namespace vesk::desktop::bots {
namespace {

using Ids = std::vector<std::string>;

TEST(ChannelMentions, NamesEndAtTheirBoundaryAndTheLongestWins) {
  const std::vector<ChannelMember> members = {
      {"ana", "Ana"}, {"ana-maria", "Ana Maria"}, {"bob", "bob"}, {"ze", "Zé"}};
  struct Case {
    std::string text;
    Ids named;
  };
  for (const Case& c : std::vector<Case>{
           {"@Bob then @ANA", {"ana", "bob"}},
           {"ask @ana, please", {"ana"}},
           {"@anabel is no member", {}},
           {"@Ana Maria knows", {"ana-maria"}},
           {"@ana maria and @ana.", {"ana", "ana-maria"}},
           {"@bob2 and bob", {}},
           {"@zé—and you", {"ze"}},
           {"@ZÉ", {"ze"}},
           {"mail@bob", {"bob"}},
           {"no one @", {}},
       }) {
    EXPECT_EQ(mentioned_members(c.text, members), c.named) << c.text;
  }
}

TEST(ChannelMentions, LimitNoteNamesTheLeftOut) {
  EXPECT_EQ(handoff_limit_note({"Gil", "Hal"}),
            "Automatic @ handoff limit reached (5 per message). Not asked: Gil, Hal. Mention them "
            "with @ to ask again.");
}

TEST(ChannelRouting, AnswersAreReadFromTheirObject) {
  const Ids members = {"a", "b"};
  struct Case {
    std::string reply;
    std::optional<Ids> answer;
  };
  for (const Case& c : std::vector<Case>{
           {"```json\n{\"answer\": [\"b\", \"a\", \"b\", \"x\"]}\n```", Ids{"b", "a"}},
           {R"({"answer": []})", Ids{}},
           {R"({"answer": [1, "a", null]})", Ids{"a"}},
           {"no object", std::nullopt},
           {"} before {", std::nullopt},
           {R"({"answer": "a"})", std::nullopt},
           {R"({"who": ["a"]})", std::nullopt},
           {R"({"answer": [)", std::nullopt},
       }) {
    EXPECT_EQ(routing_answer(c.reply, members), c.answer) << c.reply;
  }
  EXPECT_EQ(routing_system_prompt().size(), 288u);
}

TEST(ChannelRouting, PromptListsMembers) {
  const std::string long_instructions = "  " + std::string(200, 'x') + "  ";
  EXPECT_EQ(routing_prompt({{"ana", "Ana", long_instructions, "Ops"}, {"bob", "Bob", "Hi", {}}},
                           "Pessoa: oi"),
            "Membros do canal:\n- ana: Ana (Ops) — " + std::string(160, 'x') +
                "\n- bob: Bob — Hi\n\nConversa até agora, da mais antiga para a mais nova:\n"
                "Pessoa: oi\n\nDecida quem responde à última mensagem da pessoa.");
}

}  // namespace
}  // namespace vesk::desktop::bots
