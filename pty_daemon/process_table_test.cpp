#include "pty_daemon/process_table.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace vesk::pty_daemon {
namespace {

TEST(ProcessTable, TreeUsageVisitsEachIdOnceAndWalksThroughMissingOnes) {
  ProcessTable table = {
      {10, {std::nullopt, 1000, 5}},
      {11, {10, 200, 1}},
      {13, {12, 30, 2}},   // its parent 12 is not in the table
      {14, {13, 4, 0}},
  };
  ChildrenMap children = children_of(table);
  children[10].push_back(12);
  children[14].push_back(10);  // a loop through a reused id
  EXPECT_EQ(sum_process_tree_usage(table, children, 10), std::make_pair(uint64_t{1234}, uint64_t{8}));
  EXPECT_EQ(sum_process_tree_usage(table, children, 12), std::make_pair(uint64_t{1234}, uint64_t{8}));
  EXPECT_EQ(sum_process_tree_usage(table, children, 99), std::make_pair(uint64_t{0}, uint64_t{0}));
}

TEST(ProcessTable, ReadsThisProcessWithItsParentAndMemory) {
  const ProcessTable table = read_process_table();
  const auto self = table.find(static_cast<uint32_t>(::getpid()));
  ASSERT_NE(self, table.end());
  EXPECT_EQ(self->second.parent, static_cast<uint32_t>(::getppid()));
  EXPECT_GT(self->second.memory_bytes, 0u);
}

// A shell leading a session of its own with two children; the whole group is killed and reaped
// when it goes, however the test ends.
class OwnSession {
 public:
  OwnSession() {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const char* argv[] = {"/bin/sh", "-c", "sleep 120 & sleep 120 & wait", nullptr};
    if (::posix_spawn(&pid_, "/bin/sh", nullptr, &attr, const_cast<char* const*>(argv), environ) !=
        0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attr);
  }
  ~OwnSession() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  uint32_t pid() const { return static_cast<uint32_t>(pid_); }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST(ProcessTable, ASessionsReadingHoldsItsLeaderAndDescendantsAndNothingElse) {
  OwnSession session;
  ASSERT_TRUE(session.started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  ProcessTable table;
  for (;;) {
    table = read_session_processes({session.pid()});
    if (table.size() >= 3 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(table.size(), 3u);
  ASSERT_TRUE(table.contains(session.pid()));
  EXPECT_EQ(table.at(session.pid()).session, session.pid());
  for (const auto& [pid, info] : table) {
    if (pid != session.pid()) {
      EXPECT_EQ(info.parent, session.pid());
    }
  }
  // This process is in another session: left out, though the machine's table holds it.
  EXPECT_FALSE(table.contains(static_cast<uint32_t>(::getpid())));
  EXPECT_TRUE(read_process_table().contains(static_cast<uint32_t>(::getpid())));
  const auto [memory, cpu] = sum_process_tree_usage(table, children_of(table), session.pid());
  EXPECT_GT(memory, 0u);
  EXPECT_TRUE(read_session_processes({}).empty());
}

}  // namespace
}  // namespace vesk::pty_daemon
