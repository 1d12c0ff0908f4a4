// What deleting a bot takes along, over a real team store.
#include "desktop/bots/registry/delete_impact.hpp"

#include <gtest/gtest.h>

#include "desktop/teams/team_error.hpp"
#include "desktop/teams/testing_team_database.hpp"

namespace vesk::desktop::bots {
namespace {

using teams::testing::TeamDatabase;

RunningWorkers workers(std::vector<bool> running) {
  return [running](std::string_view) { return running; };
}

TEST(DeleteImpact, TheBotsSeatsThenEveryoneUnderThemEachCountingItsDirectChildren) {
  TeamDatabase db;
  // ana's seat in /w has lead and solo under it, lead has deep under it; ana also sits in /v;
  // ana-2's seat and its worker are not ana's.
  db.add({.id = "seat", .kind = "bot", .orchestrator = true, .bot_id = "ana", .role = "Ana"});
  db.add({.id = "other", .kind = "bot", .orchestrator = true, .bot_id = "ana-2", .role = "B"});
  db.add({.id = "lead", .parent_id = "seat", .orchestrator = true, .role = "lead"});
  db.add({.id = "solo", .parent_id = "seat", .role = "solo"});
  db.add({.id = "theirs", .parent_id = "other", .role = "theirs"});
  db.add({.id = "deep", .parent_id = "lead", .role = "deep"});
  db.add({.id = "seat-v",
          .worktree = "/v",
          .kind = "bot",
          .orchestrator = true,
          .bot_id = "ana",
          .role = "Ana"});
  db.add({.id = "person", .orchestrator = true, .role = "person"});

  const DeleteImpact impact = compute_delete_impact(db.service(), "ana", workers({true, false}));
  EXPECT_EQ(core::json::to_string(impact),
            R"({"members":[{"role":"Ana","under":2},{"role":"Ana","under":0},)"
            R"({"role":"lead","under":1},{"role":"solo","under":0},{"role":"deep","under":0}],)"
            R"("runningWorkers":1})");
  // Nothing changed.
  EXPECT_EQ(db.rows("SELECT count(*) FROM team_members"), "8\n");
}

TEST(DeleteImpact, ABotWithoutSeatsOrWorkersTakesNothingAndAStoreFailureIsTheAnswer) {
  TeamDatabase db;
  db.add({.id = "seat", .kind = "bot", .orchestrator = true, .bot_id = "ana"});
  EXPECT_EQ(core::json::to_string(compute_delete_impact(db.service(), "Not-A-Bot", workers({}))),
            R"({"members":[],"runningWorkers":0})");

  db.exec("DROP TABLE team_members");
  EXPECT_THROW(compute_delete_impact(db.service(), "ana", workers({})), teams::TeamError);
}

}  // namespace
}  // namespace vesk::desktop::bots
