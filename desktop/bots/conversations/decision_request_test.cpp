#include "desktop/bots/conversations/decision_request.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

RoomRoutingRequest sample_room() {
  RoomRoutingRequest room;
  room.room = "  Launch\n room ";
  room.people = {"Rita  Lee"};
  room.bots = {RoomBot{"ana", "Ana", "Writes\tthe  release notes.", "docs"},
               RoomBot{"bob-2", "Bob", "", std::nullopt}};
  room.recent = {RoomMessage{"Rita Lee", "first"}, RoomMessage{"Ana", " \n "},
                 RoomMessage{"Ana", "second   one"}};
  room.message = RoomMessage{"Rita Lee", "  Who can  help?\n"};
  return room;
}

TEST(DecisionRequest, WritesTheRoomAsTheServiceReadsIt) {
  const DecisionRequest request = build_decision_request(sample_room());
  EXPECT_EQ(request.choices, (std::vector<std::string>{"ana", "bob-2", "__everyone__"}));
  EXPECT_EQ(
      json::to_string(request.body),
      R"({"state":{"room":"Launch room","humans_in_room":["Rita Lee"],"bots_in_room":["Ana","Bob"],)"
      R"("recent_messages":[{"from":"Rita Lee","text":"first"},{"from":"Ana","text":"second one"}],)"
      R"("new_message":{"from":"Rita Lee","text":"Who can  help?"}},"model":"teb-latest",)"
      R"("question":{"roomRouting":{"type":"choice","instructions":"Which bot in this room should )"
      R"(answer `new_message`? Choose __everyone__ only when the message needs several members to )"
      R"(answer.","criteria":{"ana":"Ana, docs bot. Writes the release notes.","bob-2":"Bob bot.",)"
      R"("__everyone__":"Several members: the message explicitly needs answers or work from more )"
      R"(than one member of the room, for example it asks everyone or asks each member for their )"
      R"(part."}}}})");
}

TEST(DecisionRequest, RecentMessagesAreCutAndKeptWithinTheBudget) {
  RoomRoutingRequest room = sample_room();
  const std::string exactly_500(500, 'a');
  room.recent = {RoomMessage{"P", exactly_500}, RoomMessage{"P", std::string(501, 'b')}};
  auto recent = build_decision_request(room).body.get("state")->get("recent_messages")->as_array();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].get("text")->as_string(), exactly_500);
  EXPECT_EQ(recent[1].get("text")->as_string(), std::string(499, 'b') + "…");

  // Twelve messages of 500 characters from "P": each costs 501, so the newest eleven fit 6,000;
  // whitespace-only ones cost nothing.
  room.recent.clear();
  for (int i = 0; i < 12; ++i) {
    room.recent.push_back(RoomMessage{"P", std::string(500, static_cast<char>('a' + i))});
    room.recent.push_back(RoomMessage{"P", "   "});
  }
  recent = build_decision_request(room).body.get("state")->get("recent_messages")->as_array();
  ASSERT_EQ(recent.size(), 11u);
  EXPECT_EQ(recent.front().get("text")->as_string()[0], 'b');
  EXPECT_EQ(recent.back().get("text")->as_string()[0], 'l');

  room.recent = {RoomMessage{"P", " "}};
  EXPECT_EQ(build_decision_request(room).body.get("state")->get("recent_messages"), nullptr);
}

TEST(DecisionRequest, CleaningJoinsWordsAndCutsCharactersNotBytes) {
  EXPECT_EQ(clean_text(" a \u00a0 b\u3000c ", 80), "a b c");
  EXPECT_EQ(clean_text("ááááá", 5), "ááááá");
  EXPECT_EQ(clean_text("áááááá", 5), "áááá…");
  EXPECT_EQ(clean_text("   ", 5), "");
}

TEST(DecisionAnswer, ChecksProbabilitiesAndTheChoice) {
  const std::vector<std::string> choices{"ana", "bob", "__everyone__"};
  struct Case {
    std::string routing;
    std::optional<double> confidence;  // none: malformed
  };
  const std::vector<Case> cases = {
      {R"({"type":"choice","choice":"ana","probabilities":{"ana":0.6,"bob":0.4}})", 0.6},
      {R"({"choice":"ana","probabilities":{"ana":0.59,"bob":0.41}})", 0.59},
      {R"({"choice":"ana","probabilities":{"ana":0.5,"bob":0.35}})", std::nullopt},  // sum 0.85
      {R"({"choice":"ana","probabilities":{"ana":0.6,"bob":0.55}})", std::nullopt},  // sum 1.15
      {R"({"choice":"ana","probabilities":{"ana":0.55,"bob":0.4}})", 0.55},          // sum 0.95
      {R"({"choice":"ana","probabilities":{"ana":0.65,"bob":0.4}})", 0.65},          // sum 1.05
      {R"({"choice":"ana","probabilities":{"ana":0.7,"bob":0.8}})", std::nullopt},
      {R"({"choice":"ana","probabilities":{"ana":0.5,"bob":0.5}})", 0.5},
      {R"({"choice":"ana","probabilities":{"ana":1.2}})", std::nullopt},
      {R"({"choice":"ana","probabilities":{"ana":1.1,"bob":-0.1}})", std::nullopt},
      {R"({"choice":"ana","probabilities":{"ana":"0.9","bob":0.1}})", std::nullopt},
      {R"({"choice":"ana","probabilities":{"ana":0.9,"eve":0.1}})", std::nullopt},
      {R"({"choice":"ana","probabilities":{"bob":1}})", std::nullopt},
      {R"({"choice":"ana","probabilities":{}})", std::nullopt},
      {R"({"type":"multi","choice":"ana","probabilities":{"ana":1}})", std::nullopt},
      {R"({"choice":"eve","probabilities":{"ana":1}})", std::nullopt},
      {R"({"choice":"__everyone__","probabilities":{"__everyone__":0.8,"ana":0.2}})", 0.8},
      {R"("ana")", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto answer = parse_decision_answer(
        json::parse(R"({"answers":{"roomRouting":)" + c.routing + "}}"), choices);
    ASSERT_EQ(answer.has_value(), c.confidence.has_value()) << c.routing;
    if (answer) {
      EXPECT_DOUBLE_EQ(answer->confidence, *c.confidence) << c.routing;
    }
  }
  EXPECT_FALSE(parse_decision_answer(json::parse("{}"), choices));
}

}  // namespace
}  // namespace vesk::desktop::bots
