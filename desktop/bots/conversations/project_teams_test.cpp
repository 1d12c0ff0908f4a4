#include "desktop/bots/registry/project_teams.hpp"

#include <gtest/gtest.h>

#include <map>

#include "desktop/bots/registry/error.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

// The registered projects: each project's worktree paths with their main flags.
class Projects final : public worktrees::RegisteredRepos {
 public:
  std::map<std::string, std::vector<worktrees::WorktreePathEntry>> worktrees;
  std::vector<worktrees::ProjectEntry> list_projects() override { return {}; }
  std::vector<worktrees::WorktreePathEntry> local_worktree_paths(const std::string&) override {
    return {};
  }
  worktrees::ListOrFailure<worktrees::WorktreeInfo> project_worktrees(const std::string&) override {
    return std::string("not listed here");
  }
  worktrees::ListOrFailure<worktrees::WorktreePathEntry> project_worktree_paths(
      const std::string& id) override {
    auto it = worktrees.find(id);
    if (it == worktrees.end()) return std::string("no such project");
    return it->second;
  }
};

TEST(ProjectTeams, StartUpPutsEachGrantedBotOnItsProjectsMainTeamOnce) {
  testing::TempDir dir;
  const auto root = dir / "bots";
  testing::write_file(root / "ana" / "bot.json",
                      R"({"name": "Ana", "projects": [{"id": "p1", "name": "One"},
                          {"id": "twomains", "name": "Two"}, {"id": "p3", "name": "Three"}]})");
  testing::write_file(root / "ana" / "INSTRUCTIONS.md", "");
  testing::write_file(root / "bob" / "bot.json",
                      R"({"name": "Bob", "projects": [{"id": "p1", "name": "One"}]})");
  testing::write_file(root / "bob" / "INSTRUCTIONS.md", "");
  Projects projects;
  projects.worktrees["p1"] = {{"/w/p1-feature", false}, {"/w/p1", true}};
  projects.worktrees["twomains"] = {{"/w/a", true}, {"/w/b", true}};
  projects.worktrees["p3"] = {{"/w/p3", true}};
  teams::testing::TeamDatabase db({"ana", "bob"});
  // Bob is on the team already; Ana's second project has two main worktrees, which is logged.
  db.add({.id = "bobm", .worktree = "/w/p1", .kind = "bot", .orchestrator = true, .bot_id = "bob"});

  reconcile_project_teams(root, projects, db.service());
  reconcile_project_teams(root, projects, db.service());
  EXPECT_EQ(db.rows("SELECT bot_id, worktree, role FROM team_members ORDER BY bot_id, worktree"),
            "ana|/w/p1|Ana\nana|/w/p3|Ana\nbob|/w/p1|role\n");

  try {
    project_main_worktree(projects, "twomains");
    ADD_FAILURE() << "two main worktrees were taken";
  } catch (const BotError& error) {
    EXPECT_STREQ(error.what(),
                 "could not update the bot's project team: the project does not have exactly one "
                 "registered main worktree");
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
