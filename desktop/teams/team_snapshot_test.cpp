#include "desktop/teams/team_snapshot.hpp"

#include <gtest/gtest.h>

#include "desktop/teams/team_notes.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::teams {
namespace {

using testing::TeamDatabase;
using vesk::testing::failure_text;

TEST(TeamSnapshotRead, GathersEveryWorktreeWithNewestMessages) {
  TeamDatabase db;
  db.add({.id = "b", .worktree = "/v", .orchestrator = true});
  db.add({.id = "a", .parent_id = std::nullopt, .orchestrator = true});
  db.add({.id = "c", .parent_id = "a", .task_state = "pending"});
  db.exec(
      "INSERT INTO team_pairs VALUES ('b', 'c'), ('a', 'b');"
      "INSERT INTO team_messages (id, member_id, kind, body, created_at) VALUES "
      "('m1', 'c', 'done', 'first', 3), ('m2', 'c', 'noReport', 'same second', 3),"
      "('m3', 'c', 'failed', 'older', 2);"
      "INSERT INTO team_notes VALUES ('/w', 'b-note', ''), ('/v', 'z', 'x'), ('/w', 'A', 'y');"
      "INSERT INTO team_note_members VALUES ('/w', 'b-note', 'c'), ('/w', 'a', 'c'),"
      "('/w', 'a', 'a')");
  TeamSnapshot snapshot = load_team_snapshot(db.service());
  std::string ids;
  for (const TeamMember& member : snapshot.members) ids += member.id + " ";
  EXPECT_EQ(ids, "b a c ");
  EXPECT_EQ(snapshot.members[0].last_message, std::nullopt);
  EXPECT_EQ(snapshot.members[2].last_message,
            (TeamLastMessage{"m2", "noReport", "same second", 3}));
  EXPECT_EQ(snapshot.pairs, (std::vector<TeamPair>{{"b", "c"}, {"a", "b"}}));
  EXPECT_EQ(snapshot.notes,
            (std::vector<TeamNote>{{"/v", "z", "x"}, {"/w", "A", "y"}, {"/w", "b-note", ""}}));
  EXPECT_EQ(snapshot.note_links,
            (std::vector<TeamNoteLink>{{"/w", "a", "a"}, {"/w", "a", "c"}, {"/w", "b-note", "c"}}));

  db.exec("UPDATE team_messages SET created_at = 4294967296 WHERE id = 'm2'");
  EXPECT_TRUE(failure_text<TeamError>([&] { load_team_snapshot(db.service()); })
                  .starts_with("app database error: "));
}

// The bot's seats first, then each pass under them, every pass in row order.
TEST(TeamSnapshotRead, ABotsTeamIsItsSeatsThenEachPassUnderThem) {
  TeamDatabase db;
  db.add({.id = "agent-root", .orchestrator = true});
  db.add({.id = "bot-w", .kind = "bot", .orchestrator = true, .bot_id = "helper"});
  db.add({.id = "x", .parent_id = "agent-root", .task_state = "pending"});
  db.add({.id = "sub", .parent_id = "bot-w", .orchestrator = true, .task_state = "pending"});
  db.add({.id = "bot-v", .worktree = "/v", .kind = "bot", .orchestrator = true,
          .bot_id = "helper"});
  db.add({.id = "deep", .parent_id = "sub", .task_state = "pending"});
  db.add({.id = "v1", .worktree = "/v", .parent_id = "bot-v", .task_state = "pending"});
  db.add({.id = "other-bot", .kind = "bot", .orchestrator = true, .bot_id = "other"});
  std::string ids;
  for (const TeamMember& member : bot_team_members(db.service(), "helper")) ids += member.id + " ";
  EXPECT_EQ(ids, "bot-w bot-v sub v1 deep ");
  EXPECT_TRUE(bot_team_members(db.service(), "nobody").empty());
}

}  // namespace
}  // namespace vesk::desktop::teams
