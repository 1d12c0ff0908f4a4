#include "pty_daemon/history.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "pty_daemon/error.hpp"
#include "pty_daemon/test_daemon.hpp"

namespace vesk::pty_daemon {
namespace {

TEST(TerminalHistory, PrunesEventsOlderThanSevenDaysAtOpen) {
  TempDir dir;
  const int64_t now = 1'800'000'000;
  {
    TerminalHistory history = open_history_db(dir.path(), now);
    record_pending_event(history, "s", "claude", "{\"old\":1}", now - 604801);
    record_pending_event(history, "s", "claude", "{\"edge\":1}", now - 604800);
  }
  TerminalHistory reopened = open_history_db(dir.path(), now);
  EXPECT_EQ(take_session_events(reopened, "s"),
            (std::vector<PendingEvent>{{"claude", "{\"edge\":1}"}}));
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / kHistoryFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TerminalHistory, TakeReturnsOneSessionsEventsInArrivalOrderOnce) {
  TempDir dir;
  TerminalHistory history = open_history_db(dir.path());
  record_pending_event(history, "A", "codex", "1");
  record_pending_event(history, "B", "claude", "2");
  record_pending_event(history, "A", "omp", "3");
  EXPECT_EQ(take_session_events(history, "A"),
            (std::vector<PendingEvent>{{"codex", "1"}, {"omp", "3"}}));
  EXPECT_TRUE(take_session_events(history, "A").empty());
  EXPECT_EQ(take_session_events(history, "B").size(), 1u);
}

TEST(TerminalHistory, OutsideSessionsAreReplacedListedAndDeleted) {
  TempDir dir;
  TerminalHistory history = open_history_db(dir.path());
  upsert_outside_session(history, "b", "/tmp", "bash", 100);
  upsert_outside_session(history, "a", "/tmp", "zsh", 100);
  upsert_outside_session(history, "c", "/old", "sh", 50);
  upsert_outside_session(history, "c", "/new", "fish", 200);
  EXPECT_EQ(list_outside_rows(history),
            (std::vector<OutsideSession>{{"a", "/tmp", "zsh"}, {"b", "/tmp", "bash"},
                                         {"c", "/new", "fish"}}));
  delete_outside_session(history, "b");
  delete_outside_session(history, "missing");
  EXPECT_EQ(list_outside_rows(history).size(), 2u);
}

TEST(TerminalHistory, UnopenableFileIsADatabaseError) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / kHistoryFileName);
  try {
    open_history_db(dir.path());
    FAIL() << "opened a folder as a database";
  } catch (const DaemonError& e) {
    EXPECT_NE(std::string(e.what()), "");
  }
}

}  // namespace
}  // namespace vesk::pty_daemon
