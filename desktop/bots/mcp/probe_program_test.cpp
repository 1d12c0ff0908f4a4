// The MCP server list in the running program: a quit ends a probe whose server never answers
// instead of waiting for the probe's 5-second limit, and a saved list reads back whatever the size
// it is written at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.hpp"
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

// A config within 16 KB whose entry nests an array 120 deep is saved indented past a megabyte;
// listing, reviewing and removing read it back.
TEST(McpServerListProgram, ASavedListReadsBackWhateverItsWrittenSize) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path() / "desk");
  write_file(folders.home / "config.json", R"({"terminal":{"ptyDaemon":false}})");
  write_file(folders.home / "bots" / "ana" / "bot.json", R"({"name":"Ana"})");
  std::string config = R"({"mcpServers":{"deep":{"command":"x","nested":)" + std::string(120, '[');
  const std::string tail = std::string(120, ']') + "}}}";
  for (size_t first = 1; config.size() + 2 + tail.size() <= 16384; first = 0) {
    config += first ? "0" : ",0";
  }
  config += tail;
  const std::string args =
      R"({"id":"ana","config":)" + core::json::to_string(core::json::Value(config));
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders);
  const core::json::Value reviewed = ide.call("bots_mcp_review", args + "}");
  ASSERT_EQ(core::json::to_string(*reviewed.get("ok")), "true") << core::json::to_string(reviewed);
  const std::string digest = reviewed.get("data")->get("digest")->as_string();
  const std::string listed = R"([{"name":"deep","kind":"command","target":"x"}])";
  const auto data = [&](std::string_view command, const std::string& call_args) {
    const core::json::Value reply = ide.call(command, call_args);
    const core::json::Value* value = reply.get("data");
    return value ? core::json::to_string(*value) : core::json::to_string(reply);
  };
  EXPECT_EQ(data("bots_mcp_add_reviewed", args + R"(,"digest":")" + digest + R"("})"), listed);
  EXPECT_GT(fs::file_size(folders.home / "bots" / "ana" / "mcp.json"), size_t{1} << 20);
  EXPECT_EQ(data("bots_mcp_servers", R"({"id":"ana"})"), listed);
  EXPECT_NE(data("bots_mcp_review", args + "}").find(R"("replacing":[])"), std::string::npos);
  EXPECT_EQ(data("bots_mcp_remove", R"({"id":"ana","name":"deep"})"), "[]");
  const int status = ide.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace vesk::desktop::bots
