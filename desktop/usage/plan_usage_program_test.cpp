// The plan-usage check in the running program: a quit ends a Claude Code check that runs instead
// of waiting for its 20-second budget.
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

namespace vesk::desktop::usage {
namespace {

namespace fs = std::filesystem;

TEST(PlanUsageProgram, AQuitEndsTheCheckThatRuns) {
  vesk::testing::TempDir root;
  const fs::path bin = root.path() / "bin";
  const fs::path started = root.path() / "claude-started";
  fs::create_directories(bin);
  // A Claude Code that never answers (bounded, so that a failed test leaves nothing for long).
  vesk::testing::write_file(bin / "claude",
                            "#!/bin/sh\necho $$ > '" + started.native() + "'\nexec sleep 60\n");
  ::chmod((bin / "claude").c_str(), 0755);
  const auto folders = vesk::testing::IdeFolders::under(root.path() / "desk");
  vesk::testing::write_file(folders.home / "config.json",
                            R"({"terminal":{"ptyDaemon":false},"usage":{"providers":["claude"]}})");
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders,
                                {{"PATH", vesk::testing::path_with_first(bin)}});
  ide.send(R"({"id":900,"cmd":"get_plan_usage","args":{"force":true}})");
  std::optional<pid_t> claude;
  ASSERT_TRUE(vesk::testing::eventually(
      [&] { return (claude = vesk::testing::read_pid_file(started)).has_value(); }));
  ::kill(ide.pid(), SIGTERM);
  // A guard against a hang, not a timing target: a quit that waited ends 20 seconds later.
  EXPECT_TRUE(vesk::testing::wait_process_ended(ide.pid(), std::chrono::seconds(5)));
  const int status = ide.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(vesk::testing::wait_process_ended(*claude, std::chrono::seconds(2)));
}

}  // namespace
}  // namespace vesk::desktop::usage
