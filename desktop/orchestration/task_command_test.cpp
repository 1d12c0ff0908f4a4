// The task command under a real bwrap, in a real git worktree: the working folder, no network,
// no VESK_ variables, writes outside the worktree and into its git folder fail, the time limit
// and the output cap. Skipped where bwrap cannot make namespaces.
#include "desktop/orchestration/task_command.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "desktop/orchestration/orchestration_error.hpp"
#include "testing/git_repo.hpp"

namespace vesk::desktop::orchestration {
namespace {

namespace fs = std::filesystem;

class TaskCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      run_isolated_command(repo.root().string(), {"true"});
    } catch (const OrchestrationError& error) {
      GTEST_SKIP() << error.what();
    }
  }
  TaskCommandResult sh(const std::string& script, const IsolatedRunLimits& limits = {}) {
    return run_isolated_command(repo.root().string(), {"sh", "-c", script}, limits);
  }
  vesk::testing::GitRepo repo{vesk::testing::GitRepo::Options{.remote = false}};
};

TEST_F(TaskCommand, IsolationIsReportedAvailableWhereACommandRuns) {
  EXPECT_EQ(worktree_isolation_error(), std::nullopt);
}

TEST_F(TaskCommand, RunsInTheWorktreeAndNowhereElse) {
  ::setenv("VESK_SESSION_ID", "leak", 1);
  const TaskCommandResult where = sh("pwd; ls; env | grep -c VESK_ || true");
  ::unsetenv("VESK_SESSION_ID");
  EXPECT_EQ(where.exit_code, 0) << where.stderr_text;
  EXPECT_EQ(where.stdout_text, repo.root().string() + "\nREADME.md\n0\n");

  EXPECT_EQ(sh("echo made > out.txt").exit_code, 0);
  EXPECT_EQ(repo.read("out.txt"), "made\n");
  // Beside the worktree the command sees only its own /tmp; system folders are read-only.
  const fs::path outside = repo.temp().path() / "outside.txt";
  sh("echo x > " + outside.string());
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_NE(sh("echo x > /usr/vesk-task-probe").exit_code, 0);
  EXPECT_FALSE(fs::exists("/usr/vesk-task-probe"));
  EXPECT_NE(sh("echo x > .git/hijack").exit_code, 0);
  EXPECT_FALSE(fs::exists(repo.root() / ".git" / "hijack"));
  EXPECT_EQ(sh("echo x > /tmp/scratch && cat /tmp/scratch").stdout_text, "x\n");

  // Only a loopback device, and it is down: nothing reaches out.
  const TaskCommandResult net = sh("ls /sys/class/net 2>/dev/null | tr '\\n' ' '; exec 3<>/dev/tcp/127.0.0.1/9 && echo connected");
  EXPECT_EQ(net.stdout_text.find("connected"), std::string::npos);
  EXPECT_EQ(sh("exit 7").exit_code, 7);
}

TEST_F(TaskCommand, LimitsTimeAndOutput) {
  IsolatedRunLimits limits;
  limits.time = std::chrono::milliseconds(500);
  limits.stream_bytes = 1000;
  try {
    sh("sleep 30", limits);
    ADD_FAILURE() << "the run was not ended";
  } catch (const OrchestrationError& error) {
    EXPECT_STREQ(error.what(), "the command ran over 300 seconds and was ended");
  }
  limits.time = std::chrono::seconds(60);
  const TaskCommandResult big = sh("head -c 5000 /dev/zero | tr '\\0' a; head -c 3000 /dev/zero >&2", limits);
  EXPECT_EQ(big.stdout_text, std::string(1000, 'a'));
  EXPECT_EQ(big.stderr_text.size(), 1000u);
}

}  // namespace
}  // namespace vesk::desktop::orchestration
