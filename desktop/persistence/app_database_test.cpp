#include "desktop/persistence/app_database.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/fs/unix_secs.hpp"
#include "core/sqlite/transaction.hpp"
#include "desktop/persistence/test_fixture.hpp"

namespace vesk::desktop::persistence {
namespace {

using testing::TempDir;
namespace sqlite = core::sqlite;
namespace fs = std::filesystem;

std::vector<std::string> table_names(sqlite::Connection& connection) {
  std::vector<std::string> names;
  sqlite::Statement tables =
      connection.prepare("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
  while (tables.step()) names.push_back(tables.text(0));
  return names;
}

TEST(AppDatabase, NewFolderIsCreatedPrivateAndTheFileReachesTheCurrentSchema) {
  TempDir temp;
  fs::path folder = temp.path() / "data" / "dev.vesk.ide";
  auto db = open_app_database(app_database_path(folder));

  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(folder / "app.db"));
  // The database and the side files SQLite makes beside it are the user's alone.
  for (const char* name : {"app.db", "app.db-wal", "app.db-shm"}) {
    ASSERT_EQ(::stat((folder / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }

  auto lock = db->lock();
  EXPECT_EQ(lock->user_version(), 24);
  EXPECT_EQ(lock->query_int64("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(lock->query_int64("PRAGMA synchronous"), 1);  // NORMAL
  sqlite::Statement mode = lock->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.text(0), "wal");
  EXPECT_EQ(table_names(*lock), (std::vector<std::string>{"folders",
                                                          "linked_exclusions",
                                                          "remote_checkouts",
                                                          "remote_hosts",
                                                          "remote_registry_import",
                                                          "repos",
                                                          "sidebar_icons",
                                                          "team_dependencies",
                                                          "team_members",
                                                          "team_messages",
                                                          "team_note_members",
                                                          "team_notes",
                                                          "team_pairs",
                                                          "team_queries",
                                                          "team_roles",
                                                          "team_turn_changes",
                                                          "team_work_archived_reports",
                                                          "team_work_history",
                                                          "terminal_sessions",
                                                          "worktree_meta"}));
}

TEST(AppDatabase, ZeroLengthFileIsAnEmptyDatabaseAndIsKept) {
  TempDir temp;
  fs::path path = temp.path() / "app.db";
  testing::write_file(path, "");
  auto db = open_app_database(path);
  EXPECT_EQ(db->lock()->user_version(), 24);
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    EXPECT_EQ(entry.path().string().find(".corrupt-"), std::string::npos) << entry.path();
  }
}

TEST(AppDatabase, FileThatIsNotADatabaseIsSetAsideWithItsSideFiles) {
  struct Case {
    const char* what;
    bool wal;
    bool shm;
  };
  for (const Case& c : {Case{"alone", false, false}, Case{"with -wal and -shm", true, true},
                        Case{"with -shm only", false, true}}) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    fs::path path = temp.path() / "app.db";
    std::string text(8192, 'x');
    testing::write_file(path, text);
    if (c.wal) testing::write_file(temp.path() / "app.db-wal", "wal bytes");
    if (c.shm) testing::write_file(temp.path() / "app.db-shm", "shm bytes");

    int64_t before = core::fs::unix_seconds_now();
    auto db = open_app_database(path);
    int64_t after = core::fs::unix_seconds_now();
    EXPECT_EQ(db->lock()->user_version(), 24);

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
      if (entry.path().filename().string().find(".corrupt-") != std::string::npos) {
        aside.push_back(entry.path());
      }
    }
    ASSERT_EQ(aside.size(), 1u + c.wal + c.shm);
    std::string prefix = path.string() + ".corrupt-";
    std::string first = aside[0].string();
    std::string stamp = first.substr(prefix.size(), first.find('-', prefix.size()) - prefix.size());
    int64_t seconds = std::stoll(stamp);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(testing::read_file(prefix + std::to_string(seconds)), text);
    if (c.wal) {
      EXPECT_EQ(testing::read_file(prefix + stamp + "-wal"), "wal bytes");
    }
    // SQLite resets the shared-memory index when it opens a file; only the file itself stays.
    if (c.shm) {
      EXPECT_TRUE(fs::exists(prefix + stamp + "-shm"));
    }
  }
}

TEST(AppDatabase, RefusedFilesAreLeftUnchanged) {
  struct Case {
    const char* what;
    int64_t version;
    std::string message_start;
    std::string message;
  };
  Case cases[] = {
      {"newer schema", 25, "",
       "the app database was created by a newer version (schema 25, this build supports 24)"},
      {"negative version", -1, "could not read the schema version: ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    fs::path path = temp.path() / "app.db";
    {
      auto connection = sqlite::Connection::open(path);
      connection.exec("CREATE TABLE kept (x); INSERT INTO kept VALUES (1)");
      connection.set_user_version(c.version);
    }
    try {
      open_app_database(path);
      FAIL() << "opened";
    } catch (const AppDatabaseError& e) {
      EXPECT_EQ(e.kind(), AppDatabaseError::Kind::Migration);
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
    }
    auto connection = sqlite::Connection::open(path);
    EXPECT_EQ(connection.user_version(), c.version);
    EXPECT_EQ(connection.query_int64("SELECT count(*) FROM sqlite_schema"), 1);
    EXPECT_EQ(connection.query_int64("SELECT x FROM kept"), 1);
  }
}

TEST(AppDatabase, FolderThatCannotBeMadeIsReported) {
  TempDir temp;
  testing::write_file(temp.path() / "plain", "a file where a folder should be");
  fs::path folder = temp.path() / "plain" / "dev.vesk.ide";
  try {
    open_app_database(folder / "app.db");
    FAIL() << "opened";
  } catch (const AppDatabaseError& e) {
    EXPECT_EQ(e.kind(), AppDatabaseError::Kind::PrepareDirectory);
    EXPECT_EQ(std::string(e.what()),
              "could not prepare the app data directory " + folder.string() + ": Not a directory");
  }
}

TEST(AppDatabase, ThreeConnectionsOpenAndWriteAtOnceWithoutLockFailures) {
  TempDir temp;
  fs::path path = temp.path() / "app.db";
  constexpr int kConnections = 3;
  constexpr int kWrites = 150;

  // Opening at once on a new file: each connection migrates, none repeats a step.
  std::vector<std::shared_ptr<AppDatabase>> handles(kConnections);
  std::vector<std::string> failures(kConnections);
  {
    std::vector<std::thread> openers;
    for (int i = 0; i < kConnections; ++i) {
      openers.emplace_back([&, i] {
        try {
          handles[i] = open_app_database(path);
        } catch (const std::exception& e) {
          failures[i] = e.what();
        }
      });
    }
    for (auto& t : openers) t.join();
  }
  for (const auto& failure : failures) ASSERT_EQ(failure, "");

  // Each writer reads, then writes from what it read, in one transaction: the pattern that
  // fails with "database is locked" when the write lock is taken only at the first write.
  std::vector<std::thread> writers;
  for (int i = 0; i < kConnections; ++i) {
    writers.emplace_back([&, i] {
      try {
        for (int n = 0; n < kWrites; ++n) {
          auto lock = handles[i]->lock();
          sqlite::Transaction transaction(*lock);
          int64_t count = lock->query_int64("SELECT count(*) FROM repos");
          std::string id = std::to_string(i) + "-" + std::to_string(n);
          lock->execute("INSERT INTO repos (id, name, path, created_at) VALUES (?1, ?2, ?3, ?4)",
                        id, "r", "/p/" + id, count);
          transaction.commit();
        }
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  }
  for (auto& t : writers) t.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  auto lock = handles[0]->lock();
  EXPECT_EQ(lock->query_int64("SELECT count(*) FROM repos"), kConnections * kWrites);
  // Every transaction saw the rows of all those before it.
  EXPECT_EQ(lock->query_int64("SELECT count(DISTINCT created_at) FROM repos"),
            kConnections * kWrites);
}

}  // namespace
}  // namespace vesk::desktop::persistence
