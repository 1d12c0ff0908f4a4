// Opening the trigger store on real SQLite files: the first open, files it refuses, schema
// versions, the pragmas, a writer that keeps the lock, the kept write-ahead log and the wake
// signal.
#include "desktop/bots/triggers/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "core/sqlite/statement.hpp"
#include "core/sqlite/transaction.hpp"
#include "desktop/bots/triggers/store_testing.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace sqlite = core::sqlite;

std::string failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const ipc::AppError& error) {
    return error.message();
  }
  return "";
}

std::vector<std::string> schema_names(sqlite::Connection& db) {
  std::vector<std::string> names;
  sqlite::Statement rows = db.prepare(
      "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1");
  while (rows.step()) names.push_back(rows.text(0));
  return names;
}

using testing::StoreHome;

class TriggerStoreTest : public ::testing::Test, public StoreHome {};

TEST_F(TriggerStoreTest, FirstOpenCreatesTheFolderAndTheSchema) {
  EXPECT_EQ(store().db_path(), db_file());
  EXPECT_FALSE(fs::exists(root())) << "making the store touches no file";

  sqlite::Connection db = open_trigger_db(store());
  EXPECT_EQ(read_trigger_schema_version(db), 2);
  EXPECT_EQ(schema_names(db),
            (std::vector<std::string>{
                "index direct_receipts_source", "index jobs_owner", "index jobs_status",
                "table delivery_fields", "table direct_receipts", "table jobs",
                "table projection_cleanup", "table publications", "table rules"}));
  EXPECT_EQ(db.query_int64("SELECT count(*) FROM rules"), 0);
  sqlite::Statement mode = db.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.text(0), "wal");
  EXPECT_EQ(db.query_int64("PRAGMA synchronous"), 2) << "FULL";

  struct stat info {};
  ASSERT_EQ(::stat(root().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(db_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TriggerStoreTest, RefusedFilesAndVersions) {
  struct Case {
    const char* name;
    std::function<void(StoreHome&)> prepare;
    std::function<void(StoreHome&)> check;
  };
  const Case cases[] = {
      {"a folder of the database's name", [](StoreHome& t) { fs::create_directories(t.db_file()); },
       nullptr},
      {"a link to a valid database",
       [](StoreHome& t) {
         fs::create_directories(t.root());
         { sqlite::Connection other = sqlite::Connection::open(t.root() / "real.sqlite"); }
         fs::create_symlink(t.root() / "real.sqlite", t.db_file());
       },
       nullptr},
      {"a newer schema version",
       [](StoreHome& t) {
         fs::create_directories(t.root());
         sqlite::Connection db = t.plain();
         db.exec("CREATE TABLE kept(x); INSERT INTO kept VALUES (7)");
         db.set_user_version(kTriggerSchemaVersion + 1);
       },
       [](StoreHome& t) {
         sqlite::Connection db = t.plain();
         EXPECT_EQ(db.user_version(), kTriggerSchemaVersion + 1);
         EXPECT_EQ(db.query_int64("SELECT x FROM kept"), 7);
         EXPECT_EQ(db.query_int64("SELECT count(*) FROM sqlite_master WHERE name='rules'"), 0);
       }},
      {"a file that is no database",
       [](StoreHome& t) { vesk::testing::write_file(t.db_file(), std::string(4096, 'x')); },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreHome t;
    c.prepare(t);
    EXPECT_EQ(failure_of([&] { open_trigger_db(t.store()); }), kTriggerStoreUnavailable);
    EXPECT_EQ(failure_of([&] { open_trigger_db(t.store()); }), kTriggerStoreUnavailable)
        << "stays unavailable";
    if (c.check) c.check(t);
  }
}

TEST_F(TriggerStoreTest, VersionZeroWithTablesOpensAndBecomesTheCurrentOne) {
  { sqlite::Connection first = open_trigger_db(store()); }
  plain().set_user_version(0);
  plain().exec("INSERT INTO rules(id,bot,owner,config,revision) VALUES('r','b','o','{}','v')");
  sqlite::Connection db = open_trigger_db(store());
  EXPECT_EQ(read_trigger_schema_version(db), kTriggerSchemaVersion);
  EXPECT_EQ(db.query_int64("SELECT count(*) FROM rules"), 1);
}

TEST_F(TriggerStoreTest, AWriterHoldingTheLockPastTheBusyTimeoutFailsAndChangesNothing) {
  { sqlite::Connection first = open_trigger_db(store()); }
  sqlite::Connection holder = plain();
  sqlite::Transaction held(holder);
  holder.exec("INSERT INTO rules(id,bot,owner,config,revision) VALUES('held','b','o','{}','v')");

  EXPECT_EQ(failure_of([&] {
              with_trigger_db(store(), [](sqlite::Connection& db) {
                sqlite::Transaction write(db);
                db.exec(
                    "INSERT INTO rules(id,bot,owner,config,revision) "
                    "VALUES('late','b','o','{}','v')");
                write.commit();
              });
            }),
            kTriggerStoreUnavailable);
  held.rollback();
  EXPECT_EQ(plain().query_int64("SELECT count(*) FROM rules"), 0);
}

TEST_F(TriggerStoreTest, ClosingAnOperationsConnectionKeepsTheWriteAheadLog) {
  with_trigger_db(store(), [](sqlite::Connection& db) {
    db.exec("INSERT INTO rules(id,bot,owner,config,revision) VALUES('r','b','o','{}','v')");
  });
  EXPECT_TRUE(fs::exists(db_file().string() + "-wal"));
  EXPECT_EQ(plain().query_int64("SELECT count(*) FROM rules"), 1);
}

TEST_F(TriggerStoreTest, OperationsReuseAConnectionUnlessItFailedOrItsFileWasReplaced) {
  // A temporary table is seen only by the connection that made it.
  const auto marked = [&] {
    return with_trigger_db(store(), [](sqlite::Connection& db) {
      return db.query_int64("SELECT count(*) FROM temp.sqlite_master WHERE name='mark'") == 1;
    });
  };
  const auto mark = [&] {
    with_trigger_db(store(), [](sqlite::Connection& db) { db.exec("CREATE TEMP TABLE mark(x)"); });
  };
  mark();
  EXPECT_TRUE(marked()) << "the next operation has the kept connection";

  EXPECT_EQ(failure_of([&] {
              with_trigger_db(store(), [](sqlite::Connection& db) {
                db.exec("SELECT count(*) FROM temp.mark");
                db.exec("SELECT nothing");
              });
            }),
            kTriggerStoreUnavailable);
  EXPECT_FALSE(marked()) << "a connection that failed is closed";

  mark();
  with_trigger_db(store(), [](sqlite::Connection& db) {
    db.exec("INSERT INTO rules(id,bot,owner,config,revision) VALUES('r','b','o','{}','v')");
  });
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db_file().string() + suffix);
  EXPECT_FALSE(marked()) << "a replaced file gets a new connection";
  EXPECT_EQ(with_trigger_db(store(),
                            [](sqlite::Connection& db) {
                              return db.query_int64("SELECT count(*) FROM rules");
                            }),
            0);
  EXPECT_TRUE(fs::exists(db_file()));
}

TEST_F(TriggerStoreTest, ErrorsOtherThanTheStoresBecomeTheStoreFailure) {
  EXPECT_EQ(failure_of([&] {
              with_trigger_db(store(), [](sqlite::Connection& db) { db.exec("SELECT nothing"); });
            }),
            kTriggerStoreUnavailable);
  EXPECT_EQ(failure_of([&] {
              with_trigger_db(store(), [](sqlite::Connection&) -> int {
                throw trigger_error("Remove an existing trigger before adding another.");
              });
            }),
            "Remove an existing trigger before adding another.");
  EXPECT_EQ(failure_of([] { read_trigger_time(-1); }), kTriggerStoreUnavailable);
  EXPECT_EQ(failure_of([] { read_trigger_time(int64_t{UINT32_MAX} + 1); }),
            kTriggerStoreUnavailable);
  EXPECT_EQ(read_trigger_time(UINT32_MAX), UINT32_MAX);
}

TEST_F(TriggerStoreTest, IdsAreThirtyTwoLowercaseHexDigits) {
  const std::string id = new_trigger_id();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id[12], '4') << "version 4";
  EXPECT_NE(id, new_trigger_id());
}

TEST_F(TriggerStoreTest, AWakeBeforeTheWaitEndsItAndIsUsedOnce) {
  wake_trigger_runner(store());
  wait_for_trigger_work(store(), std::chrono::hours(1));
  wait_for_trigger_work(store(), std::chrono::milliseconds(1));  // nothing pending: times out

  std::thread waker([&] { wake_trigger_runner(store()); });
  wait_for_trigger_work(store(), std::chrono::hours(1));
  waker.join();
}

}  // namespace
}  // namespace vesk::desktop::bots
