// Landing through the real program: the orchestrator merges a stopped worker's branch into the
// team's worktree; a running worker, a worker of the team's own worktree and a dirty team tree are
// refused, and a merge that conflicts is undone.
#include <gtest/gtest.h>

#include <map>

#include "core/json/json.hpp"
#include "desktop/orchestration/testing/tool_path_fixture.hpp"

namespace vesk::desktop::orchestration {
namespace {

TEST(ToolPathLand, AStoppedWorkersBranchLandsOnlyCleanly) {
  TeamRun team({.project = true});
  const vesk::testing::GitRepo& repo = team.repo();
  repo.git({"config", "user.name", "Team"});
  repo.git({"config", "user.email", "team@example.com"});
  team.open_orchestrator();
  const std::string report =
      "\"$FAKE_CLAUDE_IDE\" --cli vesk_report '{\"outcome\":\"done\",\"summary\":\"committed\"}'";
  const std::string feature = team.script(
      "feature.sh",
      "echo feature > feature.txt && git add feature.txt && git commit -qm feature && " + report +
          "\n");
  const std::string clash = team.script(
      "clash.sh", "echo theirs > README.md && git commit -qam theirs && " + report + "\n");
  auto member = [](const std::string& role, const std::string& task) {
    return json::Value(json::Object{{"role", role}, {"task", task}});
  };
  const json::Value plan = json::parse(team.call(
      "vesk_member_add",
      json::Object{{"members", json::Array{member("lander", "fake-claude-run: sh " + feature),
                                           member("clash", "fake-claude-run: sh " + clash)}}}));
  ASSERT_NE(plan.get("members"), nullptr) << json::to_string(plan);
  std::map<std::string, fs::path> worktrees;
  for (const std::string role : {"lander", "clash"}) {
    const json::Value started = json::parse(
        team.call("vesk_worker_start",
                  json::Object{{"memberId", role}, {"agent", "claude"}, {"worktree", "new"}}));
    ASSERT_NE(started.get("worktree"), nullptr) << json::to_string(started);
    worktrees[role] = started.get("worktree")->as_string();
  }
  ASSERT_TRUE(eventually([&] {
    return team.count(
               "SELECT count(*) FROM team_members WHERE parent_id = ?1 AND task_state = 'done'",
               {team.lead()}) == 2;
  }));
  auto land = [&](const std::string& role) {
    return team.call("vesk_worker_land", json::Object{{"memberId", role}});
  };

  EXPECT_EQ(land("lander"),
            "the worker of lander is still running: stop it before it leaves the team");
  EXPECT_EQ(team.call("vesk_worker_stop", json::Object{{"memberId", "lander"}}),
            R"({"memberId":"lander","stopped":true})");
  repo.write("notes.txt", "not committed\n");
  EXPECT_EQ(land("lander"),
            "the team's worktree has uncommitted changes: they must be committed before landing");
  fs::remove(repo.root() / "notes.txt");

  const std::string branch =
      vesk::testing::git(worktrees["lander"], {"rev-parse", "--abbrev-ref", "HEAD"});
  EXPECT_EQ(land("lander"), R"({"memberId":"lander","landed":"merged )" + branch + R"("})");
  EXPECT_EQ(repo.read("feature.txt"), "feature\n");
  EXPECT_EQ(repo.git({"rev-list", "--count", "--merges", "-1", "HEAD"}), "1");
  // Landing changes nothing of the member.
  EXPECT_EQ(
      team.value("SELECT task_state || '|' || dispatch_state || '|' || execution_worktree FROM "
                 "team_members WHERE role = 'lander'"),
      "done|stopped|" + worktrees["lander"].string());

  // The team's worktree changed the same line: the merge is undone.
  repo.write("README.md", "ours\n");
  repo.commit_all("ours");
  const std::string before = repo.head();
  team.call("vesk_worker_stop", json::Object{{"memberId", "clash"}});
  const std::string clash_branch =
      vesk::testing::git(worktrees["clash"], {"rev-parse", "--abbrev-ref", "HEAD"});
  const std::string conflict = land("clash");
  EXPECT_EQ(conflict.rfind("merging " + clash_branch + " did not go cleanly and was undone: ", 0),
            0u)
      << conflict;
  EXPECT_FALSE(fs::exists(repo.root() / ".git" / "MERGE_HEAD"));
  EXPECT_EQ(repo.head(), before);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  EXPECT_EQ(repo.read("README.md"), "ours\n");

  // A worker that worked in the team's own worktree has nothing to land.
  const json::Value here =
      json::parse(team.call("vesk_member_add", json::Object{{"role", "local"},
                                                            {"task", "fake-claude-run: true"},
                                                            {"start", true},
                                                            {"agent", "claude"}}));
  ASSERT_NE(here.get("started"), nullptr) << json::to_string(here);
  team.call("vesk_worker_stop", json::Object{{"memberId", "local"}});
  EXPECT_EQ(land("local"),
            "this worker worked in the team's own worktree, so there is nothing to land");
}

}  // namespace
}  // namespace vesk::desktop::orchestration
