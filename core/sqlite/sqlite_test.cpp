#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/sqlite/connection.hpp"
#include "core/sqlite/error.hpp"
#include "core/sqlite/transaction.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::sqlite {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<Connection>(Connection::open(dir_ / "t.db"));
    db_->exec(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, n INTEGER, r REAL, b BLOB)");
  }
  testing::TempDir dir_;  // declared first: the connection closes before the folder goes
  std::unique_ptr<Connection> db_;
};

TEST_F(SqliteTest, BoundValuesReadBackWithTheirTypes) {
  std::string with_nul("a\0b", 3);
  std::optional<std::string> none;
  db_->execute("INSERT INTO t (name, n, r) VALUES (?1, ?2, ?3)", with_nul, int64_t{1} << 40, 2.5);
  db_->execute("INSERT INTO t (name, n, r) VALUES (?1, ?2, ?3)", none, true, std::nullopt);
  Statement blob = db_->prepare("UPDATE t SET b = ?1 WHERE n = 1");
  std::vector<uint8_t> bytes{0, 1, 255};
  blob.bind_blob(1, bytes);
  EXPECT_EQ(blob.execute(), 1);

  Statement rows = db_->prepare("SELECT name, n, r, b FROM t ORDER BY id");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.text(0), with_nul);
  EXPECT_EQ(rows.int64(1), int64_t{1} << 40);
  EXPECT_EQ(rows.real(2), 2.5);
  EXPECT_TRUE(rows.is_null(3));
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.optional_text(0), std::nullopt);
  EXPECT_TRUE(rows.flag(1));
  EXPECT_EQ(rows.optional_int64(2), std::nullopt);
  EXPECT_EQ(rows.blob(3), bytes);
  EXPECT_FALSE(rows.step());
}

TEST_F(SqliteTest, ColumnOfAnotherTypeFailsTheRead) {
  db_->execute("INSERT INTO t (name, n, r) VALUES ('x', 5, 1.0)");
  db_->execute("INSERT INTO t (name, n) VALUES ('y', 4294967296)");
  Statement rows = db_->prepare("SELECT name, n, r FROM t ORDER BY id");
  ASSERT_TRUE(rows.step());
  struct Case {
    const char* what;
    std::function<void()> read;
  };
  Case cases[] = {
      {"integer as text", [&] { rows.text(1); }},
      {"text as integer", [&] { rows.int64(0); }},
      {"real as integer", [&] { rows.optional_int64(2); }},
      {"text as blob", [&] { rows.blob(0); }},
      {"column past the end", [&] { rows.text(3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(c.read(), Error);
  }
  ASSERT_TRUE(rows.step());
  try {
    rows.optional_int32(1);
    FAIL() << "a value past 32 bits was read as a 32-bit integer";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), SQLITE_MISMATCH);
    EXPECT_NE(std::string(e.what()).find("name: n"), std::string::npos) << e.what();
  }
}

TEST_F(SqliteTest, FailuresCarrySqliteCodeAndText) {
  db_->execute("INSERT INTO t (name) VALUES ('x')");
  try {
    db_->execute("INSERT INTO t (name) VALUES ('x')");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.primary_code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(std::string(e.what()), "UNIQUE constraint failed: t.name");
  }
  try {
    db_->exec("CREATE TABLE u (a); CREATE TABLE t (a)");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "table t already exists");
  }
  try {
    db_->prepare("SELEC 1");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.primary_code(), SQLITE_ERROR);
  }
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  {
    Transaction tx(*db_);
    db_->execute("INSERT INTO t (name) VALUES ('dropped')");
  }
  EXPECT_FALSE(db_->in_transaction());
  {
    Transaction tx(*db_);
    db_->execute("INSERT INTO t (name) VALUES ('kept')");
    tx.commit();
  }
  try {
    Transaction tx(*db_);
    db_->execute("INSERT INTO t (name) VALUES ('also dropped')");
    db_->execute("INSERT INTO t (name) VALUES ('kept')");
    tx.commit();
  } catch (const Error&) {
  }
  Statement names = db_->prepare("SELECT group_concat(name) FROM t");
  ASSERT_TRUE(names.step());
  EXPECT_EQ(names.text(0), "kept");
  EXPECT_FALSE(db_->in_transaction());
}

TEST_F(SqliteTest, ImmediateTransactionHoldsTheWriteLockFromItsStart) {
  db_->exec("PRAGMA journal_mode = WAL");
  Connection other = Connection::open(dir_ / "t.db");
  Transaction tx(*db_);
  try {
    Transaction second(other);
    FAIL() << "a second writer began while the first held the lock";
  } catch (const Error& e) {
    EXPECT_EQ(e.primary_code(), SQLITE_BUSY);
  }
  tx.commit();
  Transaction second(other);
  second.commit();
}

TEST_F(SqliteTest, UserVersionIsReadAsStored) {
  EXPECT_EQ(db_->user_version(), 0);
  db_->set_user_version(-3);
  EXPECT_EQ(db_->user_version(), -3);
}

TEST_F(SqliteTest, NoFollowOpenRefusesALinkAnywhereOnThePath) {
  std::filesystem::create_directory(dir_ / "real");
  Connection::open(dir_ / "real" / "a.db").exec("CREATE TABLE x (v)");
  std::filesystem::create_symlink("a.db", dir_ / "real" / "file-link.db");
  std::filesystem::create_directory_symlink("real", dir_ / "folder-link");

  const OpenOptions no_follow{.create = false, .no_follow = true};
  EXPECT_NO_THROW(Connection::open(dir_ / "real" / "a.db", no_follow));
  for (const auto& linked : {dir_ / "real" / "file-link.db", dir_ / "folder-link" / "a.db"}) {
    SCOPED_TRACE(linked.string());
    EXPECT_NO_THROW(Connection::open(linked, {.create = false}));
    try {
      Connection::open(linked, no_follow);
      ADD_FAILURE() << "opened through a link";
    } catch (const Error& e) {
      EXPECT_EQ(e.primary_code(), SQLITE_CANTOPEN);
    }
  }
}

}  // namespace
}  // namespace vesk::core::sqlite
