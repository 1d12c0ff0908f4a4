#include "desktop/teams/team_work_history.hpp"

#include <gtest/gtest.h>

#include "desktop/teams/team_additions.hpp"
#include "desktop/teams/team_edits.hpp"
#include "desktop/teams/team_lifecycle.hpp"
#include "desktop/teams/testing_team_database.hpp"

namespace vesk::desktop::teams {
namespace {

using testing::TeamDatabase;

constexpr const char* kHistory =
    "SELECT id, member_id, owner_id, origin, role, task, team_worktree, execution_worktree, "
    "task_state FROM team_work_history ORDER BY rowid";

// A bot member "botm" with worker "w" (running in /x, work item "wi1", heard at origin "o1"),
// and an agent orchestrator "lead" with worker "a" (work item "wi2").
void seed(TeamDatabase& db) {
  db.add({.id = "botm", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
  db.add({.id = "w", .parent_id = "botm", .task_state = "running", .session_id = "sw"});
  db.add({.id = "lead", .orchestrator = true});
  db.add({.id = "a", .parent_id = "lead", .task_state = "running"});
  db.exec(
      "UPDATE team_members SET task = 'build', execution_worktree = '/x', work_item_id = 'wi1', "
      "notify_session = 'o1' WHERE id = 'w';"
      "UPDATE team_members SET task = 'fix', work_item_id = 'wi2', notify_session = 'sl' "
      "WHERE id = 'a'");
}

// Kept reports of the current assignment: `count` reports at increasing times, the first also a
// report of an older assignment and one heard elsewhere.
void report(TeamDatabase& db, int count, const std::string& body) {
  for (int i = 0; i < count; ++i) {
    db.exec("INSERT INTO team_messages (id, member_id, kind, body, unread, created_at, "
            "work_item_id, report_origin, report_session) VALUES ('m" + std::to_string(i) +
            "', 'w', 'done', '" + body + "', 1, " + std::to_string(100 + i / 2) +
            ", 'wi1', 'o1', 'sw')");
  }
  db.exec("INSERT INTO team_messages (id, member_id, kind, body, unread, created_at, "
          "work_item_id, report_origin, from_member_id, to_member_id) VALUES "
          "('old', 'w', 'done', 'x', 1, 999, 'wi0', 'o1', NULL, NULL),"
          "('elsewhere', 'w', 'done', 'x', 1, 999, 'wi1', 'o2', NULL, NULL),"
          "('asked', 'w', 'question', 'x', 1, 999, 'wi1', 'o1', 'w', 'botm')");
}

TEST(TeamWorkHistory, AnAssignmentUnderABotIsKeptWhenItEnds) {
  struct Case {
    std::string name;
    std::function<void(TeamDatabase&)> change;
    std::string history;
  };
  const std::vector<Case> cases = {
      {"a new orchestrator",
       [](TeamDatabase& db) { set_parent(db.service(), "w", std::nullopt); },
       "wi1|w|botm|o1|role|build|/w|/x|running\n"},
      {"a new task",
       [](TeamDatabase& db) {
         TeamMember member = load_team_members(db.database())[1];
         member.task = "next";
         reassign_member_task(db.database(), member, "o1");
       },
       "wi1|w|botm|o1|role|build|/w|/x|running\n"},
      {"a pending assignment ran nowhere but the team's worktree",
       [](TeamDatabase& db) {
         db.exec("UPDATE team_members SET task_state = 'pending' WHERE id = 'w'");
         set_parent(db.service(), "w", std::nullopt);
       },
       "wi1|w|botm|o1|role|build|/w|/w|pending\n"},
      {"an assignment without a task is not kept",
       [](TeamDatabase& db) {
         db.exec("UPDATE team_members SET task = '' WHERE id = 'w'");
         set_parent(db.service(), "w", std::nullopt);
       },
       ""},
      {"an assignment under an agent is not kept",
       [](TeamDatabase& db) { set_parent(db.service(), "a", std::nullopt); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TeamDatabase db;
    seed(db);
    c.change(db);
    EXPECT_EQ(db.rows(kHistory), c.history);
  }
}

TEST(TeamWorkHistory, ADismissalKeepsTheFiveNewestReportsCut) {
  TeamDatabase db;
  seed(db);
  report(db, 7, std::string(1700, 'r'));
  dismiss_member_locked(db.service(), "w");
  EXPECT_EQ(db.rows(kHistory), "wi1|w|botm|o1|role|build|/w|/x|running\n");
  // Times 100, 100, 101, 101, 102, 102, 103: the newest five by time, then by row.
  EXPECT_EQ(db.rows("SELECT assignment_id, id, kind, length(body), created_at "
                    "FROM team_work_archived_reports ORDER BY created_at DESC, source_order DESC"),
            "wi1|m6|done|1600|103\nwi1|m5|done|1600|102\nwi1|m4|done|1600|102\n"
            "wi1|m3|done|1600|101\nwi1|m2|done|1600|101\n");
  // The member's own messages went with it; the copies stay until the bot member goes.
  EXPECT_EQ(db.rows("SELECT count(*) FROM team_messages"), "0\n");
  dismiss_member_locked(db.service(), "botm");
  EXPECT_EQ(db.rows("SELECT count(*) FROM team_work_history"), "0\n");
  EXPECT_EQ(db.rows("SELECT count(*) FROM team_work_archived_reports"), "0\n");
}

TEST(TeamWorkHistory, ADismissalKeepsCopiesOfEarlierAssignments) {
  TeamDatabase db;
  seed(db);
  report(db, 1, "first");
  set_parent(db.service(), "w", std::nullopt);  // wi1 kept; the member is now a root
  set_parent(db.service(), "w", "botm");
  db.exec("UPDATE team_members SET task = 'again', notify_session = 'o1' WHERE id = 'w'");
  dismiss_member_locked(db.service(), "w");
  EXPECT_EQ(db.rows("SELECT task FROM team_work_history ORDER BY rowid"), "build\nagain\n");
  EXPECT_EQ(db.rows("SELECT assignment_id, id, body FROM team_work_archived_reports"),
            "wi1|m0|first\n");
}

}  // namespace
}  // namespace vesk::desktop::teams
