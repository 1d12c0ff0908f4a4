#include "desktop/persistence/terminal_sessions.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::persistence {
namespace {

namespace sqlite = core::sqlite;

// A real app.db, with every statement the connection prepares traced by its own text.
class TerminalSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_app_database(app_database_path(dir_.path()));
    auto held = db_->lock();
    sqlite3_trace_v2(held->native(), SQLITE_TRACE_STMT, &TerminalSessions::trace, this);
  }

  static int trace(unsigned, void* self, void* statement, void*) {
    static_cast<TerminalSessions*>(self)->texts_.push_back(
        sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    return 0;
  }

  // The texts of the statements `body` ran.
  std::vector<std::string> texts_of(const std::function<void()>& body) {
    texts_.clear();
    body();
    return texts_;
  }

  void sql(const std::string& text) {
    db_->run([&](sqlite::Connection& c) { c.exec(text); });
    texts_.clear();
  }

  int64_t number(const std::string& query) {
    return db_->run([&](sqlite::Connection& c) {
      sqlite::Statement s = c.prepare(query);
      s.step();
      return s.is_null(0) ? int64_t{-1} : s.int64(0);
    });
  }

  SessionRecord record(std::string id, int64_t started_at = 100) {
    return SessionRecord{.id = std::move(id),
                         .worktree_path = "/w/one",
                         .harness = "claude",
                         .command = "claude",
                         .shell = "/bin/bash",
                         .resume_id = "r1",
                         .started_at = started_at};
  }

  vesk::testing::TempDir dir_;
  std::shared_ptr<AppDatabase> db_;
  std::vector<std::string> texts_;
};

const std::string kColumns =
    "id, worktree_path, harness, command, shell, resume_id, started_at, ended_at, exit_code, "
    "open_at_quit, agent_title";
const std::string kBreak = "\n             ";

TEST_F(TerminalSessions, EachStatementRunsItsOwnText) {
  const std::string id = "s1";
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { insert_session_record(*db_, record(id)); },
       "INSERT INTO terminal_sessions (id, worktree_path, harness, command, shell, resume_id, "
       "started_at, open_at_quit, agent_title)" +
           kBreak + "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"},
      {[&] { set_session_harness(*db_, id, "codex"); },
       "UPDATE terminal_sessions SET harness = ?2 WHERE id = ?1"},
      {[&] { set_session_resume_id(*db_, id, "r1"); },
       "UPDATE terminal_sessions SET resume_id = ?2 WHERE id = ?1"},
      {[&] { set_input_draft(*db_, id, true); },
       "UPDATE terminal_sessions SET input_draft = ?2 WHERE id = ?1 AND ended_at IS NULL"},
      {[&] { set_agent_title(*db_, id, "r1", "T"); },
       "UPDATE terminal_sessions SET agent_title = ?3" + kBreak +
           "WHERE id = ?1 AND resume_id = ?2 AND ended_at IS NULL" + kBreak +
           "AND agent_title IS NOT ?3"},
      {[&] { list_open_session_records(*db_); },
       "SELECT " + kColumns + " FROM terminal_sessions" + kBreak +
           "WHERE ended_at IS NULL ORDER BY started_at, id"},
      {[&] { read_session_record(*db_, id); },
       "SELECT " + kColumns + " FROM terminal_sessions WHERE id = ?1"},
      {[&] { list_reopen_session_records(*db_); },
       "SELECT " + kColumns + " FROM terminal_sessions" + kBreak + "WHERE open_at_quit = 1 AND (" +
           kBreak + "    substr(worktree_path, 1, 11) = 'vesk-ssh://'" + kBreak +
           "    OR (harness IS NOT NULL AND resume_id IS NOT NULL)" + kBreak + ")" + kBreak +
           "ORDER BY started_at, id"},
      {[&] { list_draft_sessions(*db_); },
       "SELECT id FROM terminal_sessions WHERE ended_at IS NULL AND input_draft = 1"},
      {[&] { list_remote_team_worktrees(*db_); },
       "SELECT DISTINCT worktree FROM team_members" + kBreak +
           "WHERE session_id IS NOT NULL AND worktree LIKE 'vesk-ssh:%'"},
      {[&] { sessions_with_unread_team_messages(*db_); },
       "SELECT DISTINCT s.id FROM terminal_sessions s" + kBreak +
           "JOIN team_members t ON t.notify_session = s.id" + kBreak +
           "JOIN team_messages m ON m.member_id = t.id" + kBreak +
           "WHERE s.ended_at IS NULL AND m.unread = 1" + kBreak +
           "AND m.kind IN ('done', 'failed', 'noReport', 'needsYou')"},
      {[&] { mark_open_at_quit(*db_, id); },
       "UPDATE terminal_sessions SET open_at_quit = 1 WHERE id = ?1 AND ended_at IS NULL"},
      {[&] { clear_open_at_quit(*db_, id); },
       "UPDATE terminal_sessions SET open_at_quit = 0 WHERE id = ?1 AND ended_at IS NULL"},
      {[&] { record_session_exit(*db_, id, 3); },
       "UPDATE terminal_sessions SET ended_at = ?2, exit_code = ?3, input_draft = 0" + kBreak +
           "WHERE id = ?1 AND ended_at IS NULL"},
      {[&] { end_session_record(*db_, id); },
       "UPDATE terminal_sessions" + kBreak +
           "SET ended_at = coalesce(ended_at, ?2), open_at_quit = 0, input_draft = 0" + kBreak +
           "WHERE id = ?1"},
      {[&] { end_remote_session_record(*db_, id); },
       "UPDATE terminal_sessions" + kBreak +
           "SET ended_at = coalesce(ended_at, ?2), open_at_quit = 0, input_draft = 0" + kBreak +
           "WHERE id = ?1 AND substr(worktree_path, 1, 11) = 'vesk-ssh://'"},
      {[&] { reopen_session_record(*db_, id); },
       "UPDATE terminal_sessions SET ended_at = NULL, exit_code = NULL, open_at_quit = 0, "
       "input_draft = 0" +
           kBreak + "WHERE id = ?1"},
      {[&] { delete_reopen_record(*db_, id); },
       "DELETE FROM terminal_sessions WHERE id = ?1 AND open_at_quit = 1"},
  };
  for (const auto& [run, text] : cases) {
    EXPECT_EQ(texts_of(run), std::vector<std::string>{text});
  }
}

TEST_F(TerminalSessions, LifeOfARow) {
  SessionRecord first = record("s1");
  first.agent_title = "Old";
  first.open_at_quit = true;
  insert_session_record(*db_, first);
  EXPECT_EQ(read_session_record(*db_, "s1"), first);
  EXPECT_EQ(read_session_record(*db_, "nobody"), std::nullopt);

  // Titles: only a changed title of the current resume id, only while running.
  EXPECT_TRUE(set_agent_title(*db_, "s1", "r1", "New"));
  EXPECT_FALSE(set_agent_title(*db_, "s1", "r1", "New"));
  EXPECT_FALSE(set_agent_title(*db_, "s1", "other", "Newer"));

  set_input_draft(*db_, "s1", true);
  EXPECT_EQ(list_draft_sessions(*db_), std::vector<std::string>{"s1"});

  // The first exit counts; a later one changes nothing.
  record_session_exit(*db_, "s1", 3);
  sql("UPDATE terminal_sessions SET ended_at = 50 WHERE id = 's1'");
  record_session_exit(*db_, "s1", 9);
  EXPECT_EQ(number("SELECT exit_code FROM terminal_sessions"), 3);
  EXPECT_EQ(number("SELECT ended_at FROM terminal_sessions"), 50);
  EXPECT_EQ(list_draft_sessions(*db_), std::vector<std::string>{});
  EXPECT_FALSE(set_agent_title(*db_, "s1", "r1", "Late"));

  // An ended row is left alone by the running-row updates...
  mark_open_at_quit(*db_, "s1");
  sql("UPDATE terminal_sessions SET open_at_quit = 0");
  mark_open_at_quit(*db_, "s1");
  EXPECT_EQ(number("SELECT open_at_quit FROM terminal_sessions"), 0);
  // ...but end_session_record keeps the first end and still clears the mark and the draft flag.
  sql("UPDATE terminal_sessions SET open_at_quit = 1, input_draft = 1");
  end_session_record(*db_, "s1");
  EXPECT_EQ(number("SELECT ended_at FROM terminal_sessions"), 50);
  EXPECT_EQ(number("SELECT open_at_quit + input_draft FROM terminal_sessions"), 0);

  // A local row is no remote one; delete only while marked.
  sql("UPDATE terminal_sessions SET ended_at = NULL");
  end_remote_session_record(*db_, "s1");
  EXPECT_EQ(number("SELECT ended_at FROM terminal_sessions"), -1);
  delete_reopen_record(*db_, "s1");
  EXPECT_EQ(number("SELECT count(*) FROM terminal_sessions"), 1);

  record_session_exit(*db_, "s1", std::nullopt);
  reopen_session_record(*db_, "s1");
  EXPECT_EQ(list_open_session_records(*db_).size(), 1u);
  EXPECT_EQ(read_session_record(*db_, "s1")->exit_code, std::nullopt);
  mark_open_at_quit(*db_, "s1");
  delete_reopen_record(*db_, "s1");
  EXPECT_EQ(number("SELECT count(*) FROM terminal_sessions"), 0);
}

TEST_F(TerminalSessions, ReopenAndOpenListsChooseAndOrderRows) {
  SessionRecord plain = record("a-plain", 10);
  plain.harness.reset();
  plain.open_at_quit = true;
  SessionRecord agent = record("b-agent", 20);
  agent.open_at_quit = true;
  SessionRecord remote = record("c-remote", 10);
  remote.worktree_path = "vesk-ssh://host/w";
  remote.harness.reset();
  remote.resume_id.reset();
  remote.open_at_quit = true;
  SessionRecord unmarked = record("d-unmarked", 5);
  for (const auto& r : {plain, agent, remote, unmarked}) insert_session_record(*db_, r);
  record_session_exit(*db_, "b-agent", 0);  // ended rows still count when marked

  std::vector<std::string> ids;
  for (const auto& r : list_reopen_session_records(*db_)) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c-remote", "b-agent"}));
  ids.clear();
  for (const auto& r : list_open_session_records(*db_)) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"d-unmarked", "a-plain", "c-remote"}));

  end_remote_session_record(*db_, "c-remote");
  EXPECT_EQ(number("SELECT open_at_quit FROM terminal_sessions WHERE id = 'c-remote'"), 0);
  EXPECT_NE(number("SELECT ended_at FROM terminal_sessions WHERE id = 'c-remote'"), -1);
}

TEST_F(TerminalSessions, TeamQueries) {
  insert_session_record(*db_, record("s1"));
  insert_session_record(*db_, record("s2"));
  sql(R"(INSERT INTO team_members (id, worktree, kind, role, harness, session_id, notify_session)
         VALUES ('m1', 'vesk-ssh://h/w', 'agent', 'r', 'claude', 's1', 's1'),
                ('m2', '/local', 'agent', 'r', 'claude', 's2', 's2'),
                ('m3', 'vesk-ssh://h/x', 'agent', 'r', 'claude', NULL, NULL);
         INSERT INTO team_messages (id, member_id, kind, body, unread, created_at)
         VALUES ('x1', 'm1', 'done', '', 1, 1), ('x2', 'm2', 'failed', '', 0, 1))");
  EXPECT_EQ(list_remote_team_worktrees(*db_), std::vector<std::string>{"vesk-ssh://h/w"});
  EXPECT_EQ(sessions_with_unread_team_messages(*db_), std::vector<std::string>{"s1"});
}

TEST_F(TerminalSessions, FailuresLeaveAsSqliteErrors) {
  insert_session_record(*db_, record("s1"));
  EXPECT_THROW(insert_session_record(*db_, record("s1")), AppDatabaseError);  // same id
  sql("UPDATE terminal_sessions SET exit_code = 4294967296, ended_at = NULL");
  try {
    list_open_session_records(*db_);
    ADD_FAILURE() << "an exit code past 32 bits converted";
  } catch (const AppDatabaseError& e) {
    EXPECT_EQ(e.kind(), AppDatabaseError::Kind::Sqlite);
  }
  sql("DROP TABLE terminal_sessions");
  EXPECT_THROW(record_session_exit(*db_, "s1", 1), AppDatabaseError);
}

}  // namespace
}  // namespace vesk::desktop::persistence
