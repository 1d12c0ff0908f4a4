// The activity store on real SQLite files: starting runs, pruning to the newest 200, snapshot
// reads, and two processes opening one new file.
#include "desktop/bots/conversations/activity_store.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "core/sqlite/statement.hpp"
#include "desktop/bots/conversations/activity_run.hpp"
#include "desktop/bots/conversations/activity_testing.hpp"

namespace vesk::desktop::bots {
namespace {

using testing::ActivityFolderTest;
using testing::Warnings;

std::vector<std::string> run_replies(const ActivitySnapshot& snapshot) {
  std::vector<std::string> replies;
  for (const ActivityRun& run : snapshot.runs) replies.push_back(run.reply_id);
  return replies;
}

TEST_F(ActivityFolderTest, FirstStartCreatesTheFileAndTakesSequenceOne) {
  EXPECT_EQ(read_activity_snapshot(folder(), std::nullopt, {"m1"}).revision, 0u);
  EXPECT_FALSE(std::filesystem::exists(folder() / kActivityFile)) << "a read creates nothing";

  const std::optional<ActivityHandle> handle = start("m1");
  ASSERT_TRUE(handle);
  EXPECT_EQ(take_notified(), std::vector<std::string>{"bot:ana:t1"});
  core::sqlite::Connection db = raw();
  core::sqlite::Statement row = db.prepare("SELECT id, reply, owner, sequence FROM activity_runs");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.text(0), handle->run_id);
  EXPECT_EQ(row.text(0).size(), 36u);
  EXPECT_EQ(row.text(1), "m1");
  EXPECT_EQ(row.text(2), activity_owner_token());
  EXPECT_EQ(row.int64(3), 1);
  EXPECT_EQ(db.query_int64("SELECT value FROM activity_clock WHERE slot = 1"), 1);

  const ActivityRun run = stored_run(handle->run_id);
  EXPECT_EQ(run.author, "ana");
  EXPECT_EQ(run.state, ActivityOutcome::Running);
  EXPECT_FALSE(run.finished_at_ms);
  EXPECT_GT(run.started_at_ms, 1.6e12);
}

TEST_F(ActivityFolderTest, SuppressedOrUnwritableStartsRecordNothing) {
  EXPECT_FALSE(start_activity_run(folder(), "bot:ana:t1", "ana", "m1", true, notify()));
  EXPECT_FALSE(std::filesystem::exists(folder() / kActivityFile));
  EXPECT_FALSE(
      start_activity_run(folder() / "missing", "bot:ana:t1", "ana", "m1", false, notify()));
  EXPECT_TRUE(take_notified().empty());
  const std::vector<std::string> warnings = Warnings::get().take();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(
      warnings[0].starts_with("vesk_ide_lib::bots::bot_activity: could not record bot activity: "))
      << warnings[0];
}

TEST_F(ActivityFolderTest, KeepsTheTwoHundredMostRecentlyChangedRuns) {
  std::vector<ActivityHandle> handles;
  for (int i = 0; i < 200; ++i) handles.push_back(*start("m" + std::to_string(i)));
  // The oldest run changes, so the second oldest is now the least recent.
  ASSERT_TRUE(change_activity_run(handles[0], [](ActivityRun&) {}));
  ASSERT_TRUE(start("m200"));

  core::sqlite::Connection db = raw();
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM activity_runs"), 200);
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM activity_runs WHERE reply = 'm1'"), 0);
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM activity_runs WHERE reply = 'm0'"), 1);

  // The pruned run's next change fails without a notification.
  take_notified();
  EXPECT_FALSE(change_activity_run(handles[1], [](ActivityRun&) {}));
  EXPECT_TRUE(take_notified().empty());
  const std::vector<std::string> warnings = Warnings::get().take();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("could not update bot activity: "), std::string::npos);
}

TEST_F(ActivityFolderTest, SnapshotsPageByRevisionAndListedReplies) {
  for (int i = 0; i < 45; ++i) ASSERT_TRUE(start("m" + std::to_string(i)));

  const ActivitySnapshot all = read_activity_snapshot(folder(), std::nullopt, {});
  EXPECT_EQ(all.revision, 45u);
  ASSERT_EQ(all.runs.size(), 40u);
  EXPECT_EQ(all.runs.front().reply_id, "m44");
  EXPECT_EQ(all.runs.back().reply_id, "m5");

  // At the current revision only listed replies come, each once, in list order.
  const ActivitySnapshot listed =
      read_activity_snapshot(folder(), 45, {"m3", "m1", "m3", "unknown"});
  EXPECT_EQ(run_replies(listed), (std::vector<std::string>{"m3", "m1"}));

  // A reply among the changes and in the list is taken once, as a change.
  const ActivitySnapshot both = read_activity_snapshot(folder(), 43, {"m44", "m0"});
  EXPECT_EQ(run_replies(both), (std::vector<std::string>{"m44", "m43", "m0"}));

  // Only the first 100 listed replies are looked at.
  std::vector<std::string> many(100, "nothing");
  many.push_back("m2");
  EXPECT_TRUE(read_activity_snapshot(folder(), 45, many).runs.empty());
}

TEST_F(ActivityFolderTest, SnapshotShowsRemovedRepliesAndRunsOfEndedProcesses) {
  const ActivityHandle mine = *start("mine");
  const ActivityHandle left = *start("left");
  ASSERT_TRUE(change_activity_run(left, [](ActivityRun& run) {
    run.steps = {{0, ActivityKind::Read, ActivityOutcome::Finished},
                 {1, ActivityKind::Edit, ActivityOutcome::Running}};
  }));
  ASSERT_TRUE(start("gone"));
  {
    core::sqlite::Connection db = raw();
    db.execute("UPDATE activity_runs SET owner = 'an ended process' WHERE id = ?1", left.run_id);
    db.execute("UPDATE activity_runs SET body = '' WHERE reply = 'gone'");
  }
  const ActivitySnapshot snapshot = read_activity_snapshot(folder(), std::nullopt, {"gone"});
  EXPECT_EQ(snapshot.removed_replies, std::vector<std::string>{"gone"});
  ASSERT_EQ(run_replies(snapshot), (std::vector<std::string>{"left", "mine"}));
  EXPECT_EQ(snapshot.runs[0].state, ActivityOutcome::Interrupted);
  EXPECT_EQ(snapshot.runs[0].steps[0].state, ActivityOutcome::Finished);
  EXPECT_EQ(snapshot.runs[0].steps[1].state, ActivityOutcome::Interrupted);
  EXPECT_EQ(snapshot.runs[1].state, ActivityOutcome::Running);
  EXPECT_EQ(stored_run(left.run_id).state, ActivityOutcome::Running) << "the row is kept";

  // A body that does not read fails the whole read.
  raw().execute("UPDATE activity_runs SET body = '{}' WHERE id = ?1", mine.run_id);
  EXPECT_THROW(read_activity_snapshot(folder(), std::nullopt, {}), core::json::Error);
}

TEST_F(ActivityFolderTest, AChangeWhileAnotherWriterHoldsTheFileFailsAndLeavesTheRun) {
  const ActivityHandle handle = *start("m1");
  take_notified();
  {
    core::sqlite::Connection other = raw();
    other.exec("BEGIN IMMEDIATE");
    EXPECT_FALSE(change_activity_run(handle, [](ActivityRun& run) { run.omitted = 9; }));
    EXPECT_FALSE(start("m2"));
    other.exec("ROLLBACK");
  }
  EXPECT_TRUE(take_notified().empty());
  EXPECT_EQ(stored_run(handle.run_id).omitted, 0);
  EXPECT_EQ(Warnings::get().take().size(), 2u);
  // The failed change left the handle's connection usable.
  EXPECT_TRUE(change_activity_run(handle, [](ActivityRun& run) { run.omitted = 1; }));
  EXPECT_EQ(stored_run(handle.run_id).omitted, 1);
}

TEST_F(ActivityFolderTest, AClockRowLostIsSeededFromTheRuns) {
  ASSERT_TRUE(start("m1"));
  ASSERT_TRUE(start("m2"));
  raw().execute("DELETE FROM activity_clock");
  EXPECT_EQ(read_activity_snapshot(folder(), std::nullopt, {}).revision, 2u);
  raw().execute("UPDATE activity_clock SET value = 4294967296");
  EXPECT_FALSE(start("m3"));
  EXPECT_THROW(read_activity_snapshot(folder(), std::nullopt, {}), std::out_of_range);
}

TEST_F(ActivityFolderTest, TwoProcessesOpeningANewFileBuildItOnce) {
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char byte = 0;
      // Both wait until the parent lets them open at once.
      const bool released = ::read(go[0], &byte, 1) == 0;
      const bool started = released && start_activity_run(folder(), "bot:ana:t1", "ana",
                                                          "m" + std::to_string(p), false)
                                           .has_value();
      ::_exit(started ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  core::sqlite::Connection db = raw();
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'activity%'"), 4);
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM activity_clock"), 1);
  EXPECT_EQ(db.query_int64("SELECT value FROM activity_clock"), 2);
  EXPECT_EQ(db.query_int64("SELECT COUNT(DISTINCT sequence) FROM activity_runs"), 2);
}

TEST_F(ActivityFolderTest, ALinkInPlaceOfTheFileIsRefusedButALinkedRootIsTheUsers) {
  vesk::testing::TempDir elsewhere;
  // A folder reached through a linked parent is fine: the user may link the bots root.
  std::filesystem::create_symlink(elsewhere.path(), folder() / "linked-root");
  ASSERT_TRUE(start_activity_run(folder() / "linked-root", "k", "ana", "m", false));
  EXPECT_EQ(read_activity_snapshot(folder() / "linked-root", std::nullopt, {}).runs.size(), 1u);
  std::filesystem::create_symlink(elsewhere.path() / kActivityFile, folder() / kActivityFile);
  EXPECT_FALSE(start("m1"));
  EXPECT_THROW(read_activity_snapshot(folder(), std::nullopt, {}), std::system_error);
  Warnings::get().take();
}

}  // namespace
}  // namespace vesk::desktop::bots
