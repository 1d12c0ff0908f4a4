#include "desktop/persistence/schema_migrations.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

#include "desktop/persistence/app_database.hpp"
#include "desktop/persistence/test_fixture.hpp"

namespace vesk::desktop::persistence {
namespace {

using testing::TempDir;
namespace sqlite = core::sqlite;
namespace fs = std::filesystem;

// Every row of a query as "a|b|c", NULL written as "-".
std::vector<std::string> rows(sqlite::Connection& connection, std::string_view sql) {
  std::vector<std::string> out;
  sqlite::Statement query = connection.prepare(sql);
  while (query.step()) {
    std::string row;
    for (int i = 0; i < query.column_count(); ++i) {
      if (i > 0) row += "|";
      sqlite::Statement& q = query;
      if (q.is_null(i)) {
        row += "-";
      } else if (sqlite3_column_type(q.native(), i) == SQLITE_INTEGER) {
        row += std::to_string(q.int64(i));
      } else {
        row += q.text(i);
      }
    }
    out.push_back(row);
  }
  return out;
}

// A file built by the real steps up to `version`, filled by `setup`, then opened as the app
// opens it.
std::shared_ptr<AppDatabase> migrate_fixture(const fs::path& path, uint32_t version,
                                             std::string_view setup) {
  {
    sqlite::Connection connection = testing::database_at_version(path, version);
    connection.exec(setup);
  }
  return open_app_database(path);
}

std::set<std::string> current_schema_shape() {
  TempDir temp;
  auto db = open_app_database(temp.path() / "app.db");
  auto lock = db->lock();
  return testing::schema_shape(*lock);
}

TEST(SchemaMigrations, WorktreeMetaIsKeyedByPathKeepingTheNewestRow) {
  TempDir temp;
  auto db = migrate_fixture(temp.path() / "app.db", 2, R"(
    INSERT INTO folders (id, name, parent_id, collapsed, created_at) VALUES ('f1', 'Work', NULL, 1, 5);
    INSERT INTO repos (id, name, path, created_at, folder_id) VALUES ('r1', 'a', '/a', 10, NULL);
    INSERT INTO repos (id, name, path, created_at, folder_id) VALUES ('r2', 'b', '/b', 11, 'f1');
    INSERT INTO worktree_meta VALUES ('r1', '/w1', 'main', 100);
    INSERT INTO worktree_meta VALUES ('r2', '/w1', 'dev', 200);
    INSERT INTO worktree_meta VALUES ('r2', '/w2', 'x', 50);
    INSERT INTO worktree_meta VALUES ('r1', '/w2', 'y', 50);
  )");
  auto lock = db->lock();
  EXPECT_EQ(rows(*lock, "SELECT * FROM worktree_meta ORDER BY path"),
            (std::vector<std::string>{"/w1|dev|200", "/w2|y|50"}));
  EXPECT_EQ(rows(*lock, "SELECT * FROM repos ORDER BY id"),
            (std::vector<std::string>{"r1|a|/a|10|-", "r2|b|/b|11|f1"}));
  EXPECT_EQ(rows(*lock, "SELECT * FROM folders"), (std::vector<std::string>{"f1|Work|-|1|5|-"}));
}

TEST(SchemaMigrations, StoredLinkedFolderContentsGoAndHandPlacedItemsMoveToTheirRoot) {
  TempDir temp;
  // L is a linked root; N and M are its stored mirrors (M inside N); H is a folder the user made
  // inside N; R1 is a mirrored project, R2 and R3 projects placed by hand, R4 elsewhere.
  auto db = migrate_fixture(temp.path() / "app.db", 19, R"(
    INSERT INTO folders (id, name, parent_id, created_at, source_path, linked_root_id)
      VALUES ('L', 'src', NULL, 1, '/src', 'L'),
             ('N', 'n', 'L', 2, '/src/n', 'L'),
             ('M', 'm', 'N', 3, '/src/n/m', 'L'),
             ('H', 'mine', 'N', 4, NULL, NULL),
             ('T', 'top', NULL, 5, NULL, NULL);
    INSERT INTO repos (id, name, path, created_at, folder_id, linked_root_id)
      VALUES ('R1', 'one', '/src/n/one', 1, 'N', 'L'),
             ('R2', 'two', '/two', 2, 'N', NULL),
             ('R3', 'three', '/three', 3, 'M', NULL),
             ('R4', 'four', '/four', 4, 'T', NULL);
  )");
  auto lock = db->lock();
  EXPECT_EQ(rows(*lock, "SELECT id, parent_id, source_path FROM folders ORDER BY id"),
            (std::vector<std::string>{"H|L|-", "L|-|/src", "T|-|-"}));
  EXPECT_EQ(rows(*lock, "SELECT id, folder_id FROM repos ORDER BY id"),
            (std::vector<std::string>{"R2|L", "R3|L", "R4|T"}));
  EXPECT_EQ(rows(*lock, "SELECT name FROM pragma_table_info('repos')"),
            (std::vector<std::string>{"id", "name", "path", "created_at", "folder_id"}));
}

TEST(SchemaMigrations, TeamMembersAreRebuiltWithTaskStatesAndWorkingReferences) {
  TempDir temp;
  auto db = migrate_fixture(temp.path() / "app.db", 11, R"(
    INSERT INTO team_members (id, worktree, kind, role, harness, bot_id, parent_id, orchestrator,
                              task, acceptance, session_id, expanded)
      VALUES ('b', '/w', 'agent', 'worker', 'codex', NULL, NULL, 0, 't', 'ok', 's2', 1),
             ('a', '/w', 'agent', 'lead', 'claude', NULL, NULL, 1, '', '', 's1', 0),
             ('c', '/w', 'bot', 'helper', NULL, 'bot-1', 'a', 0, '', '', NULL, 0);
    UPDATE team_members SET parent_id = 'a' WHERE id = 'b';
    INSERT INTO team_pairs VALUES ('a', 'b');
  )");
  auto lock = db->lock();
  EXPECT_EQ(rows(*lock, R"(SELECT id, role, session_id, expanded, task_state, dispatch_state,
                                  start_when_released, work_item_id
                           FROM team_members ORDER BY rowid)"),
            (std::vector<std::string>{"b|worker|s2|1|pending|-|0|-", "a|lead|s1|0|-|-|0|-",
                                      "c|helper|-|0|-|-|0|-"}));
  // The rebuilt tables refer to each other under their final names.
  lock->execute("INSERT INTO team_dependencies VALUES ('b', 'a')");
  lock->execute("DELETE FROM team_members WHERE id = 'a'");
  EXPECT_EQ(rows(*lock, "SELECT count(*) FROM team_pairs"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(rows(*lock, "SELECT count(*) FROM team_dependencies"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(rows(*lock, "SELECT id, parent_id FROM team_members ORDER BY id"),
            (std::vector<std::string>{"b|-", "c|-"}));
}

TEST(SchemaMigrations, ReportMessagesMoveToTheTableWithQuestionsAndAnswers) {
  TempDir temp;
  auto db = migrate_fixture(temp.path() / "app.db", 13, R"(
    INSERT INTO team_members (id, worktree, kind, role, harness) VALUES ('m', '/w', 'agent', 'r', 'omp');
    INSERT INTO team_messages (id, member_id, kind, body, unread, created_at)
      VALUES ('x', 'm', 'needsYou', 'help', 0, 7), ('y', 'm', 'done', 'ok', 1, 8);
  )");
  auto lock = db->lock();
  EXPECT_EQ(
      rows(*lock, "SELECT * FROM team_messages ORDER BY rowid"),
      (std::vector<std::string>{"x|m|needsYou|help|0|7|-|-|-|-|-", "y|m|done|ok|1|8|-|-|-|-|-"}));
  EXPECT_THROW(lock->execute("INSERT INTO team_messages (id, member_id, kind, body, created_at) "
                             "VALUES ('q', 'm', 'question', '?', 9)"),
               sqlite::Error);
}

TEST(SchemaMigrations, EachTerminalSessionKeepsOneTeamMember) {
  TempDir temp;
  // s1: nobody running, the oldest row keeps it. s2: the running dispatch keeps it, and the
  // running task of a member that loses its session is cancelled.
  auto db = migrate_fixture(temp.path() / "app.db", 18, R"(
    INSERT INTO team_members (id, worktree, kind, role, harness, session_id, task_state, dispatch_state)
      VALUES ('a1', '/w', 'agent', 'r', 'claude', 's1', 'done', 'stopped'),
             ('a2', '/w', 'agent', 'r', 'claude', 's1', 'running', 'stopped'),
             ('a3', '/w', 'agent', 'r', 'claude', 's1', NULL, NULL),
             ('b1', '/w', 'agent', 'r', 'claude', 's2', 'running', 'stopped'),
             ('b2', '/w', 'agent', 'r', 'claude', 's2', 'running', 'running'),
             ('b3', '/w', 'agent', 'r', 'claude', 's2', 'pending', NULL),
             ('c1', '/w', 'agent', 'r', 'claude', 's3', 'running', 'running');
  )");
  auto lock = db->lock();
  EXPECT_EQ(rows(*lock,
                 "SELECT id, session_id, task_state, dispatch_state FROM team_members "
                 "ORDER BY id"),
            (std::vector<std::string>{"a1|s1|done|stopped", "a2|-|cancelled|-", "a3|-|-|-",
                                      "b1|-|cancelled|-", "b2|s2|running|running", "b3|-|pending|-",
                                      "c1|s3|running|running"}));
}

TEST(SchemaMigrations, TerminalSessionsGainTheirLaterColumnsWithDefaults) {
  TempDir temp;
  auto db = migrate_fixture(temp.path() / "app.db", 4, R"(
    INSERT INTO terminal_sessions VALUES ('t', '/w', 'codex', NULL, '/bin/bash', 'r', 1, 2, -1);
  )");
  auto lock = db->lock();
  EXPECT_EQ(rows(*lock, "SELECT * FROM terminal_sessions"),
            (std::vector<std::string>{"t|/w|codex|-|/bin/bash|r|1|2|-1|0|-|0"}));
}

TEST(SchemaMigrations, LastStepCreatesOnlyWhatAVersion23FileLacks) {
  const std::set<std::string> expected = current_schema_shape();
  std::set<std::string> all_objects;
  for (const SchemaObject& object : last_step_objects())
    all_objects.insert(std::string(object.name));
  std::set<std::string> remote = {"remote_hosts", "remote_checkouts", "remote_registry_import"};
  std::set<std::string> team_work;
  for (const std::string& name : all_objects) {
    if (!remote.contains(name)) team_work.insert(name);
  }
  struct Case {
    const char* what;
    uint32_t built_to;              // steps applied by the real runner
    std::set<std::string> present;  // further objects of the last step made beforehand
  };
  Case cases[] = {
      {"team work objects without the remote tables", 22, team_work},
      {"remote tables and the work history table only", 23, {"team_work_history"}},
      {"every object already there", 23, team_work},
      {"all but one column and one index", 23,
       [&] {
         auto some = team_work;
         some.erase("report_session");
         some.erase("team_work_member");
         return some;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    fs::path path = temp.path() / "app.db";
    {
      sqlite::Connection connection = testing::database_at_version(path, c.built_to);
      for (const SchemaObject& object : last_step_objects()) {
        if (c.present.contains(std::string(object.name))) connection.exec(object.create);
      }
      connection.set_user_version(23);
      connection.exec(R"(
        INSERT INTO team_members (id, worktree, kind, role, harness) VALUES ('m', '/w', 'agent', 'r', 'codex');
        INSERT INTO team_messages (id, member_id, kind, body, created_at) VALUES ('x', 'm', 'done', 'ok', 1);
      )");
      if (c.present.contains("team_work_history")) {
        connection.exec(R"(INSERT INTO team_work_history VALUES
          ('h', 'gone', 'm', NULL, 'r', 't', 'a', '/w', '/x', 'done'))");
      }
      if (c.built_to == 23) {
        connection.exec("INSERT INTO remote_hosts VALUES ('host', 'Box', 'box', NULL)");
      }
    }
    auto db = open_app_database(path);
    auto lock = db->lock();
    EXPECT_EQ(lock->user_version(), 24);
    EXPECT_EQ(testing::schema_shape(*lock), expected);
    EXPECT_EQ(rows(*lock, "SELECT id, body FROM team_messages"),
              (std::vector<std::string>{"x|ok"}));
    EXPECT_EQ(lock->query_int64("SELECT count(*) FROM team_work_history"),
              c.present.contains("team_work_history") ? 1 : 0);
    EXPECT_EQ(lock->query_int64("SELECT count(*) FROM remote_hosts"), c.built_to == 23 ? 1 : 0);
  }
}

TEST(SchemaMigrations, StepThatFailsPartwayLeavesNothingAndIsTriedAgain) {
  TempDir temp;
  fs::path path = temp.path() / "app.db";
  {
    // The second statement of step 15 adds agent_title, which this file already has.
    sqlite::Connection connection = testing::database_at_version(path, 14);
    connection.exec("ALTER TABLE terminal_sessions ADD COLUMN agent_title TEXT");
  }
  try {
    open_app_database(path);
    FAIL() << "opened";
  } catch (const AppDatabaseError& e) {
    ASSERT_EQ(e.kind(), AppDatabaseError::Kind::Migration);
    EXPECT_EQ(e.migration_error()->kind(), SchemaMigrationError::Kind::StepFailed);
    EXPECT_EQ(e.migration_error()->version(), 15u);
    EXPECT_EQ(std::string(e.what()),
              "migration to schema 15 failed: duplicate column name: agent_title");
  }
  {
    sqlite::Connection connection = sqlite::Connection::open(path);
    EXPECT_EQ(connection.user_version(), 14);
    EXPECT_EQ(rows(connection,
                   "SELECT count(*) FROM pragma_table_info('terminal_sessions') "
                   "WHERE name = 'open_at_quit'"),
              (std::vector<std::string>{"0"}));
    connection.exec("ALTER TABLE terminal_sessions DROP COLUMN agent_title");
  }
  EXPECT_EQ(open_app_database(path)->lock()->user_version(), 24);
}

}  // namespace
}  // namespace vesk::desktop::persistence
