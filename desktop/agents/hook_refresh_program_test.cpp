// The start-up refresh of the agents' hooks in the running program: a quit ends the agent tools it
// asks for their versions instead of waiting for their time limits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include "testing/child_processes.hpp"
#include "testing/eventually.hpp"
#include "testing/loopback_sshd.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::agents {
namespace {

namespace fs = std::filesystem;

TEST(HookRefreshProgram, AQuitEndsTheVersionCheckThatHangs) {
  vesk::testing::TempDir root;
  const fs::path bin = root.path() / "bin";
  const fs::path started = root.path() / "claude-started";
  fs::create_directories(bin);
  // Claude Code and Codex that never tell their versions (bounded, so that a failed test leaves
  // nothing behind for long): each would hold the refresh for its 3-second limit.
  for (const char* tool : {"claude", "codex"}) {
    vesk::testing::write_file(bin / tool, "#!/bin/sh\n[ \"$1\" = --version ] && echo $$ >> '" +
                                              started.native() + "'\nexec sleep 60\n");
    ::chmod((bin / tool).c_str(), 0755);
  }
  const auto folders = vesk::testing::IdeFolders::under(root.path() / "desk");
  vesk::testing::write_file(folders.home / "config.json", R"({"terminal":{"ptyDaemon":false}})");
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders,
                                {{"PATH", vesk::testing::path_with_first(bin)}});
  std::optional<pid_t> claude;
  ASSERT_TRUE(vesk::testing::eventually(
      [&] { return (claude = vesk::testing::read_pid_file(started)).has_value(); }));
  ::kill(ide.pid(), SIGTERM);
  // A guard against a hang, not a timing target: a quit that waited ends 6 seconds later.
  EXPECT_TRUE(vesk::testing::wait_process_ended(ide.pid(), std::chrono::seconds(3)));
  const int status = ide.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(vesk::testing::wait_process_ended(*claude, std::chrono::seconds(2)));
}

}  // namespace
}  // namespace vesk::desktop::agents
