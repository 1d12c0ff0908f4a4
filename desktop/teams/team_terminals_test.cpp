// Terminals that join and leave their teams, through the team and terminal commands.
#include <gtest/gtest.h>

#include "desktop/teams/testing_team_commands.hpp"
#include "testing/eventually.hpp"

namespace vesk::desktop::teams {
namespace {

using testing::seed;
using testing::Teams;

using vesk::testing::eventually;

TEST(TeamCommands, TerminalsJoinAndLeaveTheirTeams) {
  Teams teams;
  seed(teams.db);
  vesk::testing::TempDir work;
  const std::string worktree = json::to_string(work.path().string());
  auto create = [&](const std::string& extra) {
    return teams.call("create_terminal", R"({"worktreePath":)" + worktree +
                                             R"(,"cols":80,"rows":24,"command":null)" + extra + "}");
  };

  // A terminal of its own joins the worktree's team as a Shell root.
  const ipc::Reply own = create("");
  ASSERT_TRUE(own.ok) << json::to_string(own.value);
  const std::string own_id = own.value.get("id")->as_string();
  EXPECT_EQ(teams.db.rows("SELECT role, worktree, parent_id FROM team_members WHERE session_id = '" +
                          own_id + "'"),
            "Shell|" + work.path().string() + "|-\n");
  EXPECT_EQ(teams.changes(), 1);

  // A member's terminal binds to it; a bot's is refused and starts nothing.
  const ipc::Reply bound = create(R"(,"memberId":"solo")");
  ASSERT_TRUE(bound.ok) << json::to_string(bound.value);
  const std::string bound_id = bound.value.get("id")->as_string();
  EXPECT_EQ(teams.db.rows("SELECT session_id FROM team_members WHERE id = 'solo'"), bound_id + "\n");
  const ipc::Reply refused = create(R"(,"memberId":"botm")");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(json::to_string(*refused.value.get("message")), "\"a bot runs no terminal session\"");
  EXPECT_EQ(teams.manager->list_terminals().size(), 2u);
  EXPECT_EQ(teams.changes(), 2);

  // Closing a terminal dismisses its member.
  ASSERT_TRUE(teams.call("close_terminal", R"({"id":")" + own_id + R"("})").ok);
  EXPECT_EQ(teams.db.rows("SELECT count(*) FROM team_members WHERE session_id = '" + own_id + "'"),
            "0\n");
  EXPECT_EQ(teams.changes(), 3);

  // Dismissing a member ends its terminal and answers its session.
  const ipc::Reply dismissed = teams.call("team_dismiss_member", R"({"memberId":"solo"})");
  EXPECT_TRUE(dismissed.ok);
  EXPECT_EQ(json::to_string(dismissed.value), json::to_string(bound_id));
  EXPECT_TRUE(eventually([&] { return teams.manager->list_terminals().empty(); }));
  EXPECT_EQ(teams.changes(), 4);
  // The screen hears that the dismissed member's terminal closed.
  EXPECT_EQ(teams.closed(), std::vector<std::string>{bound_id});
}

}  // namespace
}  // namespace vesk::desktop::teams
