#include "desktop/teams/team_reads.hpp"

#include <gtest/gtest.h>

#include "desktop/teams/team_messages.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::teams {
namespace {

using testing::TeamDatabase;
using vesk::testing::failure_text;

TEST(TeamStoreReads, MembersAndPairsLoadInRowOrder) {
  TeamDatabase db;
  EXPECT_TRUE(load_team_members(db.database()).empty());
  EXPECT_TRUE(load_team_pairs(db.database()).empty());

  db.add({.id = "b", .orchestrator = true});
  db.add({.id = "a", .parent_id = "b", .task_state = "running", .session_id = "s",
          .dispatch_state = "stopped"});
  db.add({.id = "c", .parent_id = "b", .task_state = "pending"});
  db.exec(
      "UPDATE team_members SET harness = 'Claude', orchestrator = 2, execution_worktree = '/x', "
      "start_when_released = 1 WHERE id = 'a';"
      "INSERT INTO team_dependencies VALUES ('c', 'a'), ('a', 'b'), ('c', 'b');"
      "INSERT INTO team_pairs VALUES ('a', 'c')");
  std::vector<TeamMember> members = load_team_members(db.database());
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].id, "b");
  EXPECT_EQ(members[1], (TeamMember{.id = "a",
                                    .worktree = "/w",
                                    .role = "role",
                                    .harness = HarnessId::Claude,
                                    .parent_id = "b",
                                    .orchestrator = true,
                                    .task_state = TaskState::Running,
                                    .depends_on = {"b"},
                                    .dispatch_state = DispatchState::Stopped,
                                    .execution_worktree = "/x",
                                    .session_id = "s",
                                    .start_when_released = true}));
  EXPECT_EQ(members[2].depends_on, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(load_team_pairs(db.database()), (std::vector<TeamPair>{{"a", "c"}}));
}

TEST(TeamStoreReads, AStoredTextOfNoKnownValueFailsTheWholeRead) {
  struct Case {
    std::string name;
    std::string corrupt;
    std::function<void(persistence::AppDatabase&)> read;
    std::string column;
  };
  const std::vector<Case> cases = {
      // The message names the column and leaves the stored text out: it may hold anything.
      {"task state", "UPDATE team_members SET task_state = 'paused' || char(27) || '[2J'",
       [](auto& d) { load_team_members(d); },
       "invalid column type text at index 12, name: column 12"},
      {"kind", "UPDATE team_members SET kind = 'Agent'", [](auto& d) { load_team_members(d); },
       "at index 2, name: column 2"},
      {"harness", "UPDATE team_members SET harness = 'vim'", [](auto& d) { load_team_members(d); },
       "at index 4, name: column 4"},
      {"question state", "UPDATE team_queries SET state = 'closed'",
       [](auto& d) { list_worktree_queries(d, "/w"); }, "at index 4, name: column 4"},
      {"message kind", "UPDATE team_messages SET kind = 'note'",
       [](auto& d) { take_unread_member_messages(d, {"lead"}); }, "at index 2, name: column 2"},
      // Every message read takes the id before it converts the kind.
      {"message id before its kind", "UPDATE team_messages SET kind = 'note', id = NULL",
       [](auto& d) { load_member_messages(d, "w"); }, "at index 0, name: id"},
      {"message time", "UPDATE team_messages SET created_at = 4294967296",
       [](auto& d) { load_last_messages(d); },
       "invalid column type integer at index 4, name: created_at (expected an unsigned 32-bit "
       "integer)"},
      {"negative message time", "UPDATE team_messages SET created_at = -1",
       [](auto& d) { load_last_messages(d); }, "at index 4, name: created_at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TeamDatabase db;
    db.add({.id = "lead", .orchestrator = true});
    db.add({.id = "w", .parent_id = "lead", .task_state = "pending"});
    db.exec(
        "INSERT INTO team_queries (id, worktree, asker_id, target_id, state, question, "
        "created_at) VALUES ('q', '/w', 'lead', 'w', 'waiting', '?', 1);"
        "INSERT INTO team_messages (id, member_id, kind, body, created_at) "
        "VALUES ('m', 'w', 'done', 'b', 1)");
    db.exec("PRAGMA ignore_check_constraints = 1; " + c.corrupt +
            "; PRAGMA ignore_check_constraints = 0");
    std::string message = failure_text<TeamError>([&] { c.read(db.database()); });
    EXPECT_TRUE(message.starts_with("app database error: ")) << message;
    EXPECT_NE(message.find(c.column), std::string::npos) << message;
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
  }
}

TEST(TeamStoreReads, QuestionsComeOldestFirstThenInInsertionOrder) {
  TeamDatabase db;
  db.add({.id = "lead", .orchestrator = true});
  db.add({.id = "w", .parent_id = "lead", .task_state = "pending"});
  db.add({.id = "v", .worktree = "/v"});
  db.add({.id = "v2", .worktree = "/v"});
  db.exec(
      "INSERT INTO team_queries (id, worktree, asker_id, target_id, state, question, answer, "
      "report_asked, created_at, answered_at) VALUES "
      "('q3', '/w', 'lead', 'w', 'waiting', 'c', NULL, 0, 5, NULL),"
      "('q1', '/w', 'lead', 'w', 'answered', 'a', 'yes', 1, 5, 9),"
      "('q2', '/w', 'w', 'lead', 'waiting', 'b', NULL, 0, 2, NULL),"
      "('q0', '/w', 'lead', 'w', 'waiting', 'd', NULL, 0, 7, NULL),"
      "('qv', '/v', 'v', 'v2', 'endedWithoutAnswer', 'e', NULL, 0, 1, NULL)");
  auto ids = [](const std::vector<TeamQuery>& queries) {
    std::string text;
    for (const TeamQuery& query : queries) text += query.id + " ";
    return text;
  };
  EXPECT_EQ(ids(list_worktree_queries(db.database(), "/w")), "q2 q3 q1 q0 ");
  EXPECT_EQ(ids(list_waiting_queries(db.database(), "w")), "q3 q0 ");
  EXPECT_EQ(read_team_query(db.database(), "nope"), std::nullopt);
  EXPECT_EQ(read_team_query(db.database(), "q1"),
            (TeamQuery{"q1", "/w", "lead", "w", QueryState::Answered, "a", "yes", true, 5, 9}));
}

TEST(TeamStoreReads, TakingUnreadMessagesMarksExactlyWhatItReturns) {
  TeamDatabase db;
  db.add({.id = "o1", .orchestrator = true});
  db.add({.id = "o2", .orchestrator = true});
  db.add({.id = "o3", .orchestrator = true});
  db.add({.id = "a", .parent_id = "o1", .task_state = "done"});
  db.add({.id = "b", .parent_id = "o2", .task_state = "done"});
  db.add({.id = "c", .parent_id = "o3", .task_state = "done"});
  db.exec(
      "INSERT INTO team_messages (id, member_id, kind, body, unread, created_at) VALUES "
      "('m1', 'a', 'done', 'x', 1, 20), ('m2', 'b', 'failed', 'y', 1, 10),"
      "('m3', 'a', 'noReport', 'z', 1, 10), ('m4', 'c', 'done', 'w', 1, 5),"
      "('m5', 'a', 'done', 'old', 0, 1)");
  EXPECT_TRUE(take_unread_member_messages(db.database(), {}).empty());
  EXPECT_EQ(db.rows("SELECT count(*) FROM team_messages WHERE unread = 1"), "4\n");

  std::vector<TeamMessage> taken = take_unread_member_messages(db.database(), {"o1", "o2"});
  EXPECT_EQ(taken, (std::vector<TeamMessage>{{"m2", "b", MessageKind::Failed, "y", 10},
                                             {"m3", "a", MessageKind::NoReport, "z", 10},
                                             {"m1", "a", MessageKind::Done, "x", 20}}));
  EXPECT_TRUE(take_unread_member_messages(db.database(), {"o1", "o2"}).empty());
  EXPECT_EQ(db.rows("SELECT id FROM team_messages WHERE unread = 1"), "m4\n");
}

TEST(TeamStoreReads, NewestMessagePerMemberPrefersTheLaterRowOnEqualTimes) {
  TeamDatabase db;
  db.add({.id = "a"});
  db.add({.id = "b"});
  db.exec(
      "INSERT INTO team_messages (id, member_id, kind, body, created_at) VALUES "
      "('m1', 'a', 'done', 'first', 7), ('m2', 'a', 'failed', 'second', 7),"
      "('m3', 'a', 'done', 'older', 6), ('m4', 'b', 'needsYou', 'only', 4294967295)");
  auto newest = load_last_messages(db.database());
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest["a"], (TeamLastMessage{"m2", "failed", "second", 7}));
  EXPECT_EQ(newest["b"], (TeamLastMessage{"m4", "needsYou", "only", 4294967295u}));
}

TEST(TeamStoreReads, ThreadWorkersShowTheirNewestReportOfTheCurrentAssignment) {
  TeamDatabase db;
  db.add({.id = "bot", .kind = "bot", .orchestrator = true, .bot_id = "b"});
  db.add({.id = "w1", .parent_id = "bot", .task_state = "running", .session_id = "s1",
          .dispatch_state = "running"});
  db.add({.id = "w2", .parent_id = "bot", .task_state = "done", .session_id = "s2",
          .dispatch_state = "stopped"});
  db.add({.id = "pending", .parent_id = "bot", .task_state = "pending", .session_id = "s3",
          .dispatch_state = "running"});
  db.add({.id = "unstarted", .parent_id = "bot", .task_state = "running"});
  db.add({.id = "legacy", .parent_id = "bot", .task_state = "failed", .session_id = "s5",
          .dispatch_state = "stopped"});
  db.add({.id = "other", .parent_id = "bot", .task_state = "done", .session_id = "s6",
          .dispatch_state = "stopped"});
  db.exec(
      "UPDATE team_members SET notify_session = 'origin', work_item_id = id || '-item' "
      "WHERE id <> 'bot';"
      "UPDATE team_members SET work_item_id = NULL WHERE id IN ('w2', 'legacy');"
      "UPDATE team_members SET notify_session = 'elsewhere' WHERE id = 'other';"
      "INSERT INTO team_messages (id, member_id, kind, body, created_at, work_item_id, "
      "report_origin, report_session) VALUES "
      // w1: an earlier assignment's report only
      "('a', 'w1', 'done', '', 9, 'w1-old', 'origin', 's1'),"
      // w2 works under its own id as work item; equal times: the later row
      "('b', 'w2', 'failed', '', 5, 'w2', 'origin', 's2'),"
      "('c', 'w2', 'done', '', 5, 'w2', 'origin', 's2'),"
      "('d', 'w2', 'needsYou', '', 4, 'w2', 'origin', 's2'),"
      // legacy rows with no work item on either side
      "('f', 'legacy', 'noReport', '', 3, NULL, NULL, NULL);"
      // a newer question is no report
      "INSERT INTO team_messages (id, member_id, kind, body, created_at, from_member_id, "
      "to_member_id, work_item_id, report_origin, report_session) VALUES "
      "('e', 'w2', 'question', '', 8, 'bot', 'w2', 'w2', 'origin', 's2')");
  std::vector<std::pair<std::string, std::optional<MessageKind>>> states =
      load_thread_worker_states(db.database(), "origin");
  using State = std::pair<std::string, std::optional<MessageKind>>;
  EXPECT_EQ(states, (std::vector<State>{{"w1", std::nullopt},
                                        {"w2", MessageKind::Done},
                                        {"legacy", MessageKind::NoReport}}));

  auto workers = load_thread_workers(db.service(), "origin");
  ASSERT_EQ(workers.size(), 3u);
  EXPECT_EQ(workers[1].first, MessageKind::Done);
  EXPECT_EQ(workers[1].second.id, "w2");
}

}  // namespace
}  // namespace vesk::desktop::teams
