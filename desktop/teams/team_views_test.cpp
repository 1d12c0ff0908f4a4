// Team commands through the dispatcher: the read-only views.
#include <gtest/gtest.h>

#include "desktop/teams/testing_team_commands.hpp"

namespace vesk::desktop::teams {
namespace {

using testing::seed;
using testing::Teams;

TEST(TeamCommands, ViewsReadWithoutAnnouncing) {
  Teams teams;
  expect_command_cases(teams.harness_,
                       {{"an empty store", "team_snapshot", "{}", true,
                         R"({"members":[],"pairs":[],"notes":[],"noteLinks":[]})", ""}});
  seed(teams.db);
  teams.service->set_worker_state_filler([](std::vector<TeamMember>& members) {
    for (TeamMember& member : members) {
      if (member.task_state == TaskState::Running) member.worker_state = "running";
    }
  });
  post_report_message(teams.db.database(), TeamReport{"r2", "w2", MessageKind::Done, "old", 7});
  post_report_message(teams.db.database(), TeamReport{"r1", "w2", MessageKind::Done, "ok", 7});
  save_turn_changes(teams.db.database(), "r1",
                    R"({"startedAt":1,"endedAt":2,"shared":false,"truncated":false,"files":[]})"
                    " \r\n\t");
  save_turn_changes(teams.db.database(), "r2", R"({"startedAt":1,"endedAt":2,"shared":false,)"
                                               R"("truncated":false,"files":[]} x)");
  const ipc::Reply snapshot = teams.call("team_snapshot", "{}");
  ASSERT_TRUE(snapshot.ok);
  const TeamSnapshot read = json::from_value<TeamSnapshot>(snapshot.value);
  ASSERT_EQ(read.members.size(), 6u);
  EXPECT_EQ(read.members[2].worker_state, "running");
  EXPECT_EQ(read.members[2].last_message, (TeamLastMessage{"r1", "done", "ok", 7}));
  EXPECT_EQ(read.members[1].worker_state, std::nullopt);
  EXPECT_EQ(read.pairs, (std::vector<TeamPair>{{"lead", "solo"}, {"solo", "w2"}}));
  expect_command_cases(
      teams.harness_,
      {
          {"kept changes", "team_turn_changes", R"({"messageId":"r1"})", true,
           R"({"startedAt":1,"endedAt":2,"shared":false,"truncated":false,"files":[]})", ""},
          {"nothing kept", "team_turn_changes", R"({"messageId":"none"})", true, "null", ""},
          {"unreadable text is no failure", "team_turn_changes", R"({"messageId":"r2"})", true,
           "null", ""},
          {"no questions", "team_queries", R"({"worktree":"/v"})", true, "[]", ""},
      });
  EXPECT_EQ(teams.changes(), 0);
}

}  // namespace
}  // namespace vesk::desktop::teams
