#include "desktop/teams/deleted_bot_members.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/teams/testing_team_database.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::teams {
namespace {

using testing::TeamDatabase;

// Bot "gone" (no folder) leads "w1", which leads "w2"; bot "kept" has its folder and leads "w3";
// "lead" is an agent with no bot.
void seed(TeamDatabase& db) {
  db.add({.id = "b-gone", .kind = "bot", .orchestrator = true, .bot_id = "gone"});
  db.add({.id = "w1", .parent_id = "b-gone", .orchestrator = true, .task_state = "pending"});
  db.add({.id = "w2", .parent_id = "w1", .task_state = "pending"});
  db.add({.id = "b-kept", .kind = "bot", .orchestrator = true, .bot_id = "kept"});
  db.add({.id = "w3", .parent_id = "b-kept", .task_state = "pending"});
  db.add({.id = "b-gone-v", .worktree = "/v", .kind = "bot", .orchestrator = true,
          .bot_id = "gone"});
  db.add({.id = "lead", .orchestrator = true});
}

TEST(DeletedBotMembers, OnlyBotsWhoseFolderIsMissingLoseTheirTeams) {
  vesk::testing::TempDir home;
  const auto bots = home.path() / "bots";
  std::filesystem::create_directories(bots / "kept");

  TeamDatabase db;
  seed(db);
  EXPECT_EQ(remove_members_of_deleted_bots(db.service(), bots), 4u);
  EXPECT_EQ(db.rows("SELECT id FROM team_members ORDER BY rowid"), "b-kept\nw3\nlead\n");

  // A bots root that cannot be looked into (here a file: ENOTDIR, not ENOENT) keeps everyone.
  TeamDatabase other;
  seed(other);
  const auto file = home.path() / "file";
  std::ofstream(file) << "x";
  EXPECT_EQ(remove_members_of_deleted_bots(other.service(), file), 0u);
  EXPECT_EQ(other.rows("SELECT count(*) FROM team_members"), "7\n");
}

}  // namespace
}  // namespace vesk::desktop::teams
