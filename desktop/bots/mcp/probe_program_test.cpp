// The MCP probe in the running program: a quit ends a probe whose server never answers instead of
// waiting for the probe's 5-second limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include "testing/child_processes.hpp"
#include "testing/eventually.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using vesk::testing::write_file;

TEST(McpProbeProgram, AQuitEndsTheProbeThatRuns) {
  vesk::testing::TempDir root;
  const fs::path server = root.path() / "silent-mcp";
  const fs::path started = root.path() / "mcp-started";
  // A server that never answers (bounded, so that a failed test leaves nothing for long).
  write_file(server, "#!/bin/sh\necho $$ > '" + started.native() + "'\nexec sleep 60\n");
  ::chmod(server.c_str(), 0755);
  const auto folders = vesk::testing::IdeFolders::under(root.path() / "desk");
  write_file(folders.home / "config.json", R"({"terminal":{"ptyDaemon":false}})");
  write_file(folders.home / "bots" / "ana" / "bot.json", R"({"name":"Ana"})");
  write_file(folders.home / "bots" / "ana" / "mcp.json",
             R"({"mcpServers":{"quiet":{"command":")" + server.native() + R"("}}})");
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders);
  ide.send(R"({"id":900,"cmd":"bots_mcp_probe","args":{"id":"ana","name":"quiet"}})");
  std::optional<pid_t> probed;
  ASSERT_TRUE(vesk::testing::eventually(
      [&] { return (probed = vesk::testing::read_pid_file(started)).has_value(); }));
  ::kill(ide.pid(), SIGTERM);
  // A guard against a hang, not a timing target: a quit that waited ends 5 seconds later.
  EXPECT_TRUE(vesk::testing::wait_process_ended(ide.pid(), std::chrono::seconds(3)));
  const int status = ide.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(vesk::testing::wait_process_ended(*probed, std::chrono::seconds(2)));
}

}  // namespace
}  // namespace vesk::desktop::bots
