#include "desktop/teams/team_questions.hpp"

#include <gtest/gtest.h>

#include "desktop/teams/team_reads.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::teams {
namespace {

using testing::TeamDatabase;
using vesk::testing::failure_text;

TeamQuery waiting(std::string id) {
  return TeamQuery{.id = std::move(id), .worktree = "/w", .asker_id = "a", .target_id = "b",
                   .question = "why?", .created_at = 10};
}

TEST(TeamQuestions, AQuestionMovesOnceAndTheFirstMoveWins) {
  struct Step {
    std::string name;
    std::function<bool(persistence::AppDatabase&)> move;
    bool changed;
    std::string row;  // state|answer|answered_at|report_asked afterwards
  };
  auto answer = [](std::string text, int64_t at) {
    return [=](persistence::AppDatabase& d) { return answer_team_query(d, "q", text, at); };
  };
  auto end = [](persistence::AppDatabase& d) { return end_team_query(d, "q"); };
  auto remind = [](persistence::AppDatabase& d) {
    mark_query_report_asked(d, "q");
    return true;
  };
  const std::vector<std::vector<Step>> lives = {
      {{"answer", answer("yes", 20), true, "answered|yes|20|0"},
       {"answer again", answer("no", 30), false, "answered|yes|20|0"},
       {"end after the answer", end, false, "answered|yes|20|0"},
       {"remind after the answer", remind, true, "answered|yes|20|1"}},
      {{"remind", remind, true, "waiting|-|-|1"},
       {"end", end, true, "endedWithoutAnswer|-|-|1"},
       {"end again", end, false, "endedWithoutAnswer|-|-|1"},
       {"answer after the end", answer("late", 40), false, "endedWithoutAnswer|-|-|1"}},
  };
  for (const auto& life : lives) {
    TeamDatabase db;
    db.add({.id = "a", .orchestrator = true});
    db.add({.id = "b", .parent_id = "a", .task_state = "pending"});
    insert_team_query(db.database(), waiting("q"));
    for (const Step& step : life) {
      SCOPED_TRACE(step.name);
      EXPECT_EQ(step.move(db.database()), step.changed);
      EXPECT_EQ(db.rows("SELECT state, answer, answered_at, report_asked FROM team_queries"),
                step.row + "\n");
    }
  }
}

TEST(TeamQuestions, UnknownQuestionsAndMembers) {
  TeamDatabase db;
  db.add({.id = "a"});
  db.add({.id = "b"});
  EXPECT_FALSE(answer_team_query(db.database(), "nope", "x", 1));
  EXPECT_FALSE(end_team_query(db.database(), "nope"));
  mark_query_report_asked(db.database(), "nope");
  TeamQuery stray = waiting("q");
  stray.target_id = "gone";
  EXPECT_TRUE(failure_text<TeamError>([&] { insert_team_query(db.database(), stray); })
                  .starts_with("app database error: "));
  EXPECT_EQ(db.rows("SELECT count(*) FROM team_queries"), "0\n");

  insert_team_query(db.database(), waiting("q"));
  EXPECT_EQ(read_team_query(db.database(), "q"), waiting("q"));
  db.exec("DELETE FROM team_members WHERE id = 'b'");
  EXPECT_EQ(read_team_query(db.database(), "q"), std::nullopt);
}

TEST(TeamQuestions, TheMarkTakesEightCharacters) {
  EXPECT_EQ(question_mark("0f8fad5b-d9cb-469f"), "q-0f8fad5b");
  EXPECT_EQ(question_mark("abc"), "q-abc");
  EXPECT_EQ(question_mark("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9zz"),
            "q-\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
}

}  // namespace
}  // namespace vesk::desktop::teams
