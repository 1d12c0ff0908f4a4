#include "desktop/teams/team_messages.hpp"

#include <gtest/gtest.h>

#include "desktop/teams/testing_team_database.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::teams {
namespace {

using testing::TeamDatabase;
using vesk::testing::failure_text;

void report(TeamDatabase& db, std::string id, std::string member, MessageKind kind,
            int64_t created_at) {
  run_team_transaction(db.database(), [&](core::sqlite::Connection& connection) {
    insert_report_message(connection, TeamReport{id, member, kind, "body", created_at});
  });
}

TEST(TeamMessages, ReportsAreStampedWithTheMembersCurrentAssignment) {
  TeamDatabase db;
  db.add({.id = "lead", .orchestrator = true, .session_id = "s-lead"});
  db.add({.id = "w", .parent_id = "lead", .task_state = "running", .session_id = "s-w"});
  report(db, "r1", "w", MessageKind::Done, 1);
  db.exec("UPDATE team_members SET work_item_id = 'item', notify_session = 's-lead' WHERE id = 'w'");
  report(db, "r2", "w", MessageKind::NeedsYou, 2);
  EXPECT_EQ(db.rows("SELECT id, kind, unread, work_item_id, report_origin, report_session "
                    "FROM team_messages ORDER BY rowid"),
            "r1|done|1|w|-|s-w\nr2|needsYou|1|item|s-lead|s-w\n");

  std::string before = db.team_state();
  EXPECT_EQ(failure_text<TeamError>([&] { report(db, "r3", "gone", MessageKind::Failed, 3); }),
            "app database error: team member gone no longer exists");
  EXPECT_EQ(db.team_state(), before);
}

TEST(TeamMessages, ReportsAreHandedOverOnceAndPutBack) {
  TeamDatabase db;
  db.add({.id = "lead", .orchestrator = true, .session_id = "s-lead"});
  db.add({.id = "w1", .parent_id = "lead", .task_state = "running"});
  db.add({.id = "w2", .parent_id = "lead", .task_state = "running"});
  db.add({.id = "legacy", .parent_id = "lead", .task_state = "running"});
  db.exec("UPDATE team_members SET notify_session = 's-lead' WHERE parent_id = 'lead';"
          "UPDATE team_members SET work_item_id = 'item' WHERE id IN ('w1', 'w2')");
  report(db, "a", "w1", MessageKind::Done, 5);
  report(db, "b", "w2", MessageKind::Failed, 3);
  report(db, "c", "w1", MessageKind::NoReport, 5);
  db.exec(
      "INSERT INTO team_messages (id, member_id, kind, body, created_at) "
      "VALUES ('old', 'legacy', 'done', 'x', 1);"
      "INSERT INTO team_messages (id, member_id, kind, body, created_at, from_member_id, "
      "to_member_id) VALUES ('q', 'lead', 'question', '?', 0, 'lead', 'w1')");
  auto ids = [](const std::vector<TeamMessage>& messages) {
    std::string text;
    for (const TeamMessage& message : messages) text += message.id + " ";
    return text;
  };
  EXPECT_EQ(ids(take_unread_reports(db.database(), "s-lead")), "old b a c ");
  EXPECT_EQ(ids(take_unread_reports(db.database(), "s-lead")), "");
  mark_message_unread(db.database(), {"c", "b", "nope"});
  EXPECT_EQ(ids(take_unread_reports(db.database(), "s-lead")), "b c ");

  // A legacy report reaches the notify session only while its member has no work item either.
  mark_message_unread(db.database(), {"old"});
  db.exec("UPDATE team_members SET work_item_id = 'new' WHERE id = 'legacy'");
  EXPECT_EQ(ids(take_unread_reports(db.database(), "s-lead")), "");
  mark_message_read(db.database(), "q");
  EXPECT_EQ(db.rows("SELECT id FROM team_messages WHERE unread = 1"), "old\n");
  EXPECT_EQ(ids(load_member_messages(db.database(), "w1")), "a c ");
}

TEST(TeamMessages, ExchangesAreCheckedInOrderAndFiledUnderTheAsker) {
  TeamDatabase db;
  db.add({.id = "a", .orchestrator = true});
  db.add({.id = "b", .parent_id = "a", .task_state = "pending"});
  db.add({.id = "far", .worktree = "/v"});
  struct Case {
    std::string kind, from, to, body, message;
  };
  const std::vector<Case> refusals = {
      {"done", "nope", "b", "", "only a question or an answer goes between two members"},
      {"question", "nope", "b", " \n", "a question or an answer needs a text of 1 to 8000 characters"},
      {"answer", "a", "b", std::string(8001, 'x'),
       "a question or an answer needs a text of 1 to 8000 characters"},
      {"question", "nope", "gone", "?", "no member with id nope"},
      {"question", "a", "gone", "?", "no member with id gone"},
      {"question", "a", "a", "?", "a member cannot be its own orchestrator or pair with itself"},
      {"answer", "a", "far", "?",
       "members of different worktrees cannot be linked or answer to each other"},
  };
  std::string before = db.team_state();
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.kind + " " + c.from + " " + c.to);
    EXPECT_EQ(failure_text<TeamError>(
                  [&] { send_team_exchange(db.service(), c.kind, c.from, c.to, c.body, 1); }),
              c.message);
  }
  EXPECT_EQ(db.team_state(), before);

  std::string question = send_team_exchange(db.service(), "question", "a", "b", " why? ", 7);
  std::string answer = send_team_exchange(db.service(), "answer", "b", "a", "because", 8);
  EXPECT_EQ(db.rows("SELECT id = '" + question + "', member_id, kind, body, from_member_id, "
                    "to_member_id, work_item_id FROM team_messages ORDER BY rowid"),
            "1|a|question| why? |a|b|-\n0|a|answer|because|b|a|-\n");
  EXPECT_EQ(answer.size(), 36u);
}

TEST(TeamMessages, TurnChangesAreKeptPerMessageAndReplaced) {
  TeamDatabase db;
  db.add({.id = "w"});
  report(db, "r", "w", MessageKind::Done, 1);
  EXPECT_EQ(read_turn_changes(db.database(), "r"), std::nullopt);
  save_turn_changes(db.database(), "r", "{\"a\":1}");
  save_turn_changes(db.database(), "r", "{\"a\":2}");
  EXPECT_EQ(read_turn_changes(db.database(), "r"), std::optional<std::string>("{\"a\":2}"));
  EXPECT_TRUE(failure_text<TeamError>([&] { save_turn_changes(db.database(), "r", ""); })
                  .starts_with("app database error: "));
  EXPECT_TRUE(failure_text<TeamError>([&] { save_turn_changes(db.database(), "nope", "{}"); })
                  .starts_with("app database error: "));
}

}  // namespace
}  // namespace vesk::desktop::teams
