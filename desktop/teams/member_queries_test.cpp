#include "desktop/teams/member_queries.hpp"

#include <gtest/gtest.h>

#include "desktop/teams/team_questions.hpp"
#include "desktop/teams/testing_team_database.hpp"

namespace vesk::desktop::teams {
namespace {

using core::agents::AgentStatus;
using testing::TeamDatabase;

TEST(MemberQueries, AWaitingQuestionNeedsYouOnlyWhileItsTargetWaitsForAPerson) {
  TeamDatabase db;
  db.add({.id = "lead", .orchestrator = true, .session_id = "s-lead"});
  db.add({.id = "asks", .parent_id = "lead", .task_state = "running", .session_id = "s-asks"});
  db.add({.id = "quiet", .parent_id = "lead", .task_state = "running"});
  auto query = [](std::string id, std::string target, QueryState state, int64_t at) {
    TeamQuery q;
    q.id = std::move(id);
    q.worktree = "/w";
    q.asker_id = "lead";
    q.target_id = std::move(target);
    q.state = state;
    q.question = "why?";
    q.created_at = at;
    if (state == QueryState::Answered) {
      q.answer = "because";
      q.answered_at = at + 1;
    }
    return q;
  };
  // Inserted out of time order: the list is by creation time, then row.
  insert_team_query(db.database(), query("q4", "asks", QueryState::Waiting, 9));
  insert_team_query(db.database(), query("q1", "asks", QueryState::Answered, 5));
  insert_team_query(db.database(), query("q2", "asks", QueryState::EndedWithoutAnswer, 5));
  insert_team_query(db.database(), query("q3", "quiet", QueryState::Waiting, 7));
  insert_team_query(db.database(), query("q5", "lead", QueryState::Waiting, 9));

  struct Case {
    std::string name;
    SessionStatus status;
    std::string displays;
  };
  const std::vector<Case> cases = {
      {"the target waits for a person",
       [](std::string_view id) -> std::optional<AgentStatus> {
         if (id == "s-asks") return AgentStatus::NeedsYou;
         return AgentStatus::Working;
       },
       "q1:answered q2:endedWithoutAnswer q3:waiting q4:needsYou q5:waiting"},
      {"no session knows a status",
       [](std::string_view) -> std::optional<AgentStatus> { return std::nullopt; },
       "q1:answered q2:endedWithoutAnswer q3:waiting q4:waiting q5:waiting"},
      {"everyone waits: a target without a session still just waits",
       [](std::string_view) -> std::optional<AgentStatus> { return AgentStatus::NeedsYou; },
       "q1:answered q2:endedWithoutAnswer q3:waiting q4:needsYou q5:needsYou"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string displays;
    for (const QueryView& view : member_queries(db.service(), "/w", c.status)) {
      if (!displays.empty()) displays += " ";
      displays += view.query.id + ":" + json::to_string(view.display).substr(1);
      displays.pop_back();
    }
    EXPECT_EQ(displays, c.displays);
  }
  EXPECT_TRUE(member_queries(db.service(), "/other", nullptr).empty());
  EXPECT_EQ(json::to_string(member_queries(db.service(), "/w", nullptr)[0]),
            R"({"query":{"id":"q1","worktree":"/w","askerId":"lead","targetId":"asks",)"
            R"("state":"answered","question":"why?","answer":"because","reportAsked":false,)"
            R"("createdAt":5,"answeredAt":6},"display":"answered"})");
}

}  // namespace
}  // namespace vesk::desktop::teams
