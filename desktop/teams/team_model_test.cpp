#include "desktop/teams/team_model.hpp"

#include <gtest/gtest.h>

#include "testing/json_table.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::teams {
namespace {

using vesk::testing::expect_canonical;
using vesk::testing::failure_text;

TEST(TeamModel, MemberWritesEveryFieldAndNeverTheReleaseFlag) {
  TeamMember root{.id = "m1", .worktree = "/w", .role = "lead", .start_when_released = true};
  EXPECT_EQ(json::to_string(root),
            R"({"id":"m1","worktree":"/w","kind":"agent","role":"lead","harness":null,)"
            R"("botId":null,"parentId":null,"orchestrator":false,"task":"","acceptance":"",)"
            R"("taskState":null,"dependsOn":[],"dispatchState":null,"executionWorktree":null,)"
            R"("sessionId":null,"expanded":false,"workerState":null,"lastMessage":null})");

  TeamMember worker{.id = "m2",
                    .worktree = "/w",
                    .role = "dev",
                    .harness = HarnessId::Opencode,
                    .parent_id = "m1",
                    .task = "t",
                    .acceptance = "a",
                    .task_state = TaskState::Cancelled,
                    .depends_on = {"m3"},
                    .dispatch_state = DispatchState::Stopped,
                    .session_id = "s",
                    .last_message = TeamLastMessage{"x", "noReport", "b", 7}};
  EXPECT_EQ(json::to_string(worker),
            R"({"id":"m2","worktree":"/w","kind":"agent","role":"dev","harness":"opencode",)"
            R"("botId":null,"parentId":"m1","orchestrator":false,"task":"t","acceptance":"a",)"
            R"("taskState":"cancelled","dependsOn":["m3"],"dispatchState":"stopped",)"
            R"("executionWorktree":null,"sessionId":"s","expanded":false,"workerState":null,)"
            R"("lastMessage":{"id":"x","kind":"noReport","body":"b","createdAt":7}})");
}

TEST(TeamModel, QueriesAndSnapshotWriteInTheirOrder) {
  expect_canonical(TeamQuery{.id = "q", .worktree = "/w", .asker_id = "a", .target_id = "b",
                             .state = QueryState::EndedWithoutAnswer, .question = "why",
                             .created_at = -1},
                   R"({"id":"q","worktree":"/w","askerId":"a","targetId":"b",)"
                   R"("state":"endedWithoutAnswer","question":"why","answer":null,)"
                   R"("reportAsked":false,"createdAt":-1,"answeredAt":null})");
  EXPECT_EQ(json::to_string(TeamSnapshot{.pairs = {{"a", "b"}},
                                         .notes = {{"/w", "n", "x"}},
                                         .note_links = {{"/w", "n", "a"}}}),
            R"({"members":[],"pairs":[{"a":"a","b":"b"}],)"
            R"("notes":[{"worktree":"/w","name":"n","body":"x"}],)"
            R"("noteLinks":[{"worktree":"/w","note":"n","memberId":"a"}]})");
}

TEST(TeamModel, NewMemberReadsByItsKind) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<NewTeamMember> read;  // none: the reading fails
    std::string failure;                // a part of the failure's text
  };
  new_member::Agent plain{.role = "r", .worktree = "/w"};
  new_member::Agent full{.role = "r",
                         .harness = HarnessId::Claude,
                         .parent_id = "p",
                         .orchestrator = true,
                         .task = "t",
                         .acceptance = "a",
                         .depends_on = {"d"},
                         .worktree = "/w",
                         .session_id = "s"};
  const std::string agent_tail =
      R"("orchestrator":false,"task":"","acceptance":"","dependsOn":[],"worktree":"/w")";
  const std::vector<Case> cases = {
      {"agent, optional fields missing", R"({"kind":"agent","role":"r",)" + agent_tail + "}",
       NewTeamMember{plain}, ""},
      {"agent, optional fields null, kind last",
       R"({"role":"r","harness":null,"parentId":null,"sessionId":null,)" + agent_tail +
           R"(,"kind":"agent"})",
       NewTeamMember{plain}, ""},
      {"agent, batch-only fields are ignored",
       R"({"kind":"agent","role":"r","key":"k","startWhenReleased":true,"extra":[1],)" +
           agent_tail + "}",
       NewTeamMember{plain}, ""},
      {"agent, every field",
       R"({"kind":"agent","role":"r","harness":"claude","parentId":"p","orchestrator":true,)"
       R"("task":"t","acceptance":"a","dependsOn":["d"],"worktree":"/w","sessionId":"s"})",
       NewTeamMember{full}, ""},
      {"bot with an unknown field", R"({"kind":"bot","botId":"b","role":"r","worktree":"/w","x":1})",
       NewTeamMember{new_member::Bot{"b", "r", "/w"}}, ""},
      {"kind is case-sensitive", R"({"kind":"Bot","botId":"b","role":"r","worktree":"/w"})",
       std::nullopt, "Bot"},
      {"kind missing", R"({"botId":"b","role":"r","worktree":"/w"})", std::nullopt, "kind"},
      {"agent without orchestrator",
       R"({"kind":"agent","role":"r","task":"","acceptance":"","dependsOn":[],"worktree":"/w"})",
       std::nullopt, "missing field `orchestrator`"},
      {"agent without dependsOn",
       R"({"kind":"agent","role":"r","orchestrator":false,"task":"","acceptance":"","worktree":"/w"})",
       std::nullopt, "missing field `dependsOn`"},
      {"unknown harness",
       R"({"kind":"agent","role":"r","harness":"vim",)" + agent_tail + "}", std::nullopt, "vim"},
      {"a variant in array form names the variant",
       R"({"kind":"bot","botId":"b"})", std::nullopt, "missing field `role`"},
      {"an array is no member", R"(["bot","b","r","/w"])", std::nullopt,
       "invalid type: sequence, expected internally tagged enum NewTeamMember"},
      {"nor is the agent's array form",
       R"(["agent","r",null,null,false,"","",[],"/w",null])", std::nullopt,
       "invalid type: sequence, expected internally tagged enum NewTeamMember"},
      {"field given twice",
       R"({"kind":"bot","botId":"b","botId":"c","role":"r","worktree":"/w"})", std::nullopt,
       "duplicate field `botId`"},
      {"role given twice", R"({"kind":"agent","role":"A","role":"B",)" + agent_tail + "}",
       std::nullopt, "duplicate field `role`"},
      {"kind given twice", R"({"kind":"bot","kind":"agent","role":"r",)" + agent_tail + "}",
       std::nullopt, "duplicate field `kind`"},
  };
  // The command reads its argument out of the parsed call, under the call text's rules.
  const auto read_both = [](const std::string& text) {
    NewTeamMember from_text = json::from_str<NewTeamMember>(text);
    EXPECT_EQ(json::from_text_value<NewTeamMember>(json::parse(text)), from_text);
    return from_text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.read) {
      EXPECT_EQ(read_both(c.text), *c.read);
    } else {
      EXPECT_NE(failure_text<json::Error>([&] { json::from_str<NewTeamMember>(c.text); })
                    .find(c.failure),
                std::string::npos);
      EXPECT_NE(failure_text<json::Error>(
                    [&] { json::from_text_value<NewTeamMember>(json::parse(c.text)); })
                    .find(c.failure),
                std::string::npos);
    }
  }
}

TEST(TeamModel, PairPutsTheByteWiseLowerIdFirst) {
  struct Case {
    std::string x, y, a, b;
  };
  const std::vector<Case> cases = {
      {"b", "a", "a", "b"},
      {"a", "b", "a", "b"},
      {"ab", "a", "a", "ab"},         // a prefix sorts first
      {"\xc3\xa9", "z", "z", "\xc3\xa9"},  // bytes above 0x7f sort after ASCII
      {"same", "same", "same", "same"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make_team_pair(c.x, c.y), (TeamPair{c.a, c.b})) << c.x << " " << c.y;
  }
}

}  // namespace
}  // namespace vesk::desktop::teams
