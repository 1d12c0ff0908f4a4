#include "github/publication_receipts.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/temp_dir.hpp"

namespace vesk::github {
namespace {

using core::sqlite::Connection;

// A trigger store holding one rule and the publications table.
Connection open_store(const std::filesystem::path& file) {
  Connection db = Connection::open(file);
  db.set_busy_timeout(std::chrono::seconds(30));
  db.exec("PRAGMA journal_mode=WAL");
  db.exec(
      "CREATE TABLE IF NOT EXISTS rules(id TEXT PRIMARY KEY, bot TEXT, owner TEXT, revision TEXT, enabled INTEGER);"
      "CREATE TABLE IF NOT EXISTS publications(owner TEXT NOT NULL, repo TEXT NOT NULL, pr TEXT NOT NULL,"
      " head TEXT NOT NULL, run TEXT NOT NULL, at INTEGER NOT NULL, PRIMARY KEY(owner, repo, pr, head))");
  return db;
}

PublicationAttempt attempt(std::string run) {
  return {"owner-1", 345, 7, std::string(40, 'a'), std::move(run), "rule-1", "rev-1"};
}

TEST(PublicationReceipts, OneAttemptPerHeadWhileTheRuleHolds) {
  testing::TempDir dir;
  auto db = open_store(dir / "bot-triggers.sqlite");
  db.execute("INSERT INTO rules VALUES('rule-1','bot','owner-1','rev-1',1)");
  EXPECT_TRUE(record_publication_receipt(db, attempt("run-a"), 100));
  EXPECT_FALSE(record_publication_receipt(db, attempt("run-b"), 101));
  EXPECT_EQ(db.query_int64("SELECT at FROM publications WHERE run='run-a'"), 100);

  // A new head is a new revision; another base is not.
  auto pushed = attempt("run-c");
  pushed.head_sha = std::string(40, 'b');
  EXPECT_TRUE(record_publication_receipt(db, pushed, 102));

  // Deleting only removes the run's own receipt.
  delete_publication_receipt(db, attempt("run-b"));
  EXPECT_FALSE(record_publication_receipt(db, attempt("run-d"), 103));
  delete_publication_receipt(db, attempt("run-a"));
  EXPECT_TRUE(record_publication_receipt(db, attempt("run-e"), 104));

  // A rule at another revision, or disabled, records nothing.
  auto changed = attempt("run-f");
  changed.head_sha = std::string(40, 'c');
  changed.rule_revision = "rev-2";
  EXPECT_FALSE(record_publication_receipt(db, changed, 105));
  db.execute("UPDATE rules SET enabled=0");
  changed.rule_revision = "rev-1";
  EXPECT_FALSE(record_publication_receipt(db, changed, 106));
  EXPECT_EQ(db.query_int64("SELECT count(*) FROM publications"), 2);

  EXPECT_EQ(publication_time(std::chrono::system_clock::time_point(std::chrono::seconds(-5))), 0);
  EXPECT_EQ(publication_time(std::chrono::system_clock::time_point(std::chrono::seconds(5'000'000'000LL))),
            4'294'967'295LL);
}

TEST(PublicationReceipts, TwoProcessesRacingInsertOnce) {
  testing::TempDir dir;
  const auto file = dir / "bot-triggers.sqlite";
  {
    auto db = open_store(file);
    db.execute("INSERT INTO rules VALUES('rule-1','bot','owner-1','rev-1',1)");
  }
  for (int round = 0; round < 5; ++round) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int k = 0; k < 2; ++k) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(gate[1]);
        char byte;
        // Both wait at the gate, then race.
        (void)!read(gate[0], &byte, 1);
        int code = 2;
        try {
          auto db = open_store(file);
          auto a = attempt("run-" + std::to_string(k));
          a.head_sha = std::string(40, static_cast<char>('a' + round));
          code = record_publication_receipt(db, a, 1) ? 0 : 1;
        } catch (...) {
        }
        _exit(code);
      }
      children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);  // opens the gate for both
    int inserted = 0, refused = 0;
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      if (WEXITSTATUS(status) == 0) ++inserted;
      if (WEXITSTATUS(status) == 1) ++refused;
    }
    EXPECT_EQ(inserted, 1) << round;
    EXPECT_EQ(refused, 1) << round;
  }
  auto db = open_store(file);
  EXPECT_EQ(db.query_int64("SELECT count(*) FROM publications"), 5);
}

}  // namespace
}  // namespace vesk::github
