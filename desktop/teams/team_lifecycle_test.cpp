#include "desktop/teams/team_lifecycle.hpp"

#include <gtest/gtest.h>

#include "desktop/teams/testing_team_database.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::teams {
namespace {

using testing::TeamDatabase;
using vesk::testing::failure_text;

constexpr const char* kWorker =
    "SELECT harness, session_id, execution_worktree, notify_session, task_state, dispatch_state "
    "FROM team_members WHERE id = 'w'";

TEST(TeamLifecycle, AWorkerStartsStopsAndFinishesWithItsReport) {
  TeamDatabase db;
  db.add({.id = "lead", .orchestrator = true});
  db.add({.id = "w", .parent_id = "lead", .task_state = "pending"});
  AppDatabase& d = db.database();
  mark_member_started(d, "w", HarnessId::Codex, "s1", "/w2", "s-lead");
  EXPECT_EQ(db.rows(kWorker), "codex|s1|/w2|s-lead|running|running\n");
  set_dispatch_state(d, "w", DispatchState::Stopped);
  set_task_state_tx(d, "w", TaskState::Cancelled);
  EXPECT_EQ(db.rows(kWorker), "codex|s1|/w2|s-lead|cancelled|stopped\n");
  finish_task_with_report(d, "w", TaskState::Done, TeamReport{"r", "w", MessageKind::Done, "ok", 5});
  EXPECT_EQ(db.rows("SELECT task_state FROM team_members WHERE id = 'w'"), "done\n");
  EXPECT_EQ(db.rows("SELECT id, report_origin, report_session FROM team_messages"),
            "r|s-lead|s1\n");

  // A report for a member that is gone leaves the task state as it was.
  std::string before = db.team_state();
  EXPECT_EQ(failure_text<TeamError>([&] {
              finish_task_with_report(d, "w", TaskState::Failed,
                                      TeamReport{"r2", "gone", MessageKind::Failed, "x", 6});
            }),
            "app database error: team member gone no longer exists");
  EXPECT_EQ(db.team_state(), before);
  // A dispatch state needs a session: the table refuses it, nothing changes.
  db.add({.id = "idle", .parent_id = "lead", .task_state = "pending"});
  before = db.team_state();
  EXPECT_TRUE(failure_text<TeamError>([&] { set_dispatch_state(d, "idle", DispatchState::Running); })
                  .starts_with("app database error: "));
  EXPECT_EQ(db.team_state(), before);
}

TEST(TeamLifecycle, ReassigningGivesANewWorkItemAndReader) {
  TeamDatabase db;
  db.add({.id = "lead", .orchestrator = true});
  db.add({.id = "w", .parent_id = "lead", .task_state = "done"});
  TeamMember member = load_team_members(db.database())[1];
  member.task = "next";
  member.task_state = TaskState::Pending;
  reassign_member_task(db.database(), member, std::string("origin"));
  std::string first = db.rows("SELECT work_item_id FROM team_members WHERE id = 'w'");
  reassign_member_task(db.database(), member, std::nullopt);
  EXPECT_NE(db.rows("SELECT work_item_id FROM team_members WHERE id = 'w'"), first);
  EXPECT_EQ(db.rows("SELECT task, task_state, notify_session, length(work_item_id) "
                    "FROM team_members WHERE id = 'w'"),
            "next|pending|-|36\n");
}

TEST(TeamLifecycle, DeletingSeveralRowsIsWholeOrNothing) {
  TeamDatabase db;
  db.add({.id = "a", .orchestrator = true});
  db.add({.id = "b", .parent_id = "a", .task_state = "running"});
  db.add({.id = "c"});
  db.add({.id = "d"});
  // A trigger makes the delete of "c" fail, after "a" went within the same transaction.
  db.exec("CREATE TEMP TRIGGER refuse_c BEFORE DELETE ON team_members WHEN old.id = 'c' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::string before = db.team_state();
  EXPECT_EQ(failure_text<TeamError>(
                [&] { delete_team_members(db.database(), {"a", "c", "d"}); }),
            "app database error: refused");
  EXPECT_EQ(db.team_state(), before);
  db.exec("DROP TRIGGER refuse_c");
  delete_team_members(db.database(), {"a", "nope", "d"});
  EXPECT_EQ(db.rows("SELECT id, parent_id, task_state FROM team_members ORDER BY rowid"),
            "b|-|running\nc|-|-\n");
}

}  // namespace
}  // namespace vesk::desktop::teams
