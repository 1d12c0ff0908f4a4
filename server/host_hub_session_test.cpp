// The hub of a vesk-server session: its token and socket across sessions, the folder's files, the
// modes' refusals of what they cannot carry, and `ensureAgent` installing hooks and the host's
// skill.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "core/agents/hub_client.hpp"
#include "core/agents/hub_request.hpp"
#include "core/agents/tool_transport.hpp"
#include "core/agents/vesk_skill.hpp"
#include "core/agents/vesk_skill_texts.hpp"
#include "pty_daemon/client.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "server/agent_install.hpp"
#include "server/frame_io.hpp"
#include "server/host_hub.hpp"
#include "server/host_hub_test_support.hpp"
#include "server/managed_checkouts.hpp"
#include "server/stdio_session.hpp"
#include "testing/server_client.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testing::ServerClient;
using testing::ServerHome;
using namespace hub_test;

// ----- the hub of a vesk-server session
// -------------------------------------------------------------------------------

// Starts a session with the host ID; returns once its hub is up (the session answers requests
// only after starting it).
std::unique_ptr<ServerClient> start_session(const ServerHome& home) {
  auto server =
      std::make_unique<ServerClient>(kProgram, home, std::vector<std::string>{"--stdio", kHostId});
  server->handshake();
  server->call(rpc::request::TerminalList{});
  return server;
}

TEST(HostHubSession, TheTokenOutlivesSessionsAndAStaleSocketIsReplaced) {
  ServerHome home;
  const fs::path hub = hub_folder_of(home);
  start_session(home);
  const std::string token = testing::read_file(hub / "hub.token");
  json::Uuid parsed;
  std::string failure;
  EXPECT_EQ(token.size(), 36u);
  EXPECT_TRUE(json::Uuid::parse(token, parsed, failure) && parsed.to_string() == token) << token;
  EXPECT_EQ(mode_of(hub / "hub.token"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_socket(hub / "hub.sock"));
  EXPECT_EQ(mode_of(hub / "hub.sock"), fs::perms::owner_read | fs::perms::owner_write);

  start_session(home);
  EXPECT_EQ(testing::read_file(hub / "hub.token"), token);

  fs::remove(hub / "hub.token");
  fs::remove(hub / "hub.sock");
  testing::write_file(hub / "hub.sock", "left behind");
  auto server = start_session(home);
  const std::string renewed = testing::read_file(hub / "hub.token");
  EXPECT_NE(renewed, token);
  EXPECT_EQ(mode_of(hub / "hub.token"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_socket(hub / "hub.sock"));
  // The running hub takes the renewed token only.
  const Env env = agent_env(home.home(), "s", token, hub / "hub.sock");
  EXPECT_EQ(run_server({"--cli", "t"}, env).err, kStaleTokenText);
  EXPECT_EQ(run_server({"--cli", "t"}, agent_env(home.home(), "s", renewed, hub / "hub.sock")).err,
            kForgottenText);

  // A token file that is not text is replaced like a missing one.
  testing::write_file(hub / "hub.token", "\xff" + renewed.substr(1));
  start_session(home);
  const std::string replaced = testing::read_file(hub / "hub.token");
  EXPECT_TRUE(json::Uuid::parse(replaced, parsed, failure) && parsed.to_string() == replaced)
      << replaced;

  // Unicode white space around the kept token is not part of it.
  testing::write_file(hub / "hub.token", "\u00a0" + replaced + "\u2028\n");
  auto spaced = start_session(home);
  EXPECT_EQ(run_server({"--cli", "t"}, agent_env(home.home(), "s", replaced, hub / "hub.sock")).err,
            kForgottenText);
}

TEST(HostHubSession, ASocketPathTooLongLeavesTheHubNotRunning) {
  testing::TempDir temp;
  ServerHome home(temp / std::string(100, 'h'));
  auto server = start_session(home);
  const fs::path socket = hub_folder_of(home) / "hub.sock";
  EXPECT_EQ(json::to_string(server->call(rpc::request::EnsureAgent{})),
            json::to_string(rpc::ResponseResult(rpc::RpcFailure{
                rpc::RpcFailureKind::Internal,
                "the socket path " + socket.string() +
                    " is longer than the system allows; use a shorter data folder"})));
}

TEST(HostHubSession, ModesRefuseWhatTheyCannotCarry) {
  ServerHome home;
  auto server = start_session(home);
  const fs::path socket = hub_folder_of(home) / "hub.sock";
  const std::string token = testing::read_file(hub_folder_of(home) / "hub.token");
  std::string not_json;
  try {
    json::parse("");
  } catch (const json::Error& e) {
    not_json = std::string("the arguments are not JSON: ") + e.what() + "\n";
  }
  const Env none = agent_env(home.home(), "", "", "");
  const Env no_hub = agent_env(home.home(), "s", "", "");
  // One character changed; a fixed "0" in front would equal a token that begins with one.
  const Env wrong =
      agent_env(home.home(), "s", (token[0] == '0' ? "1" : "0") + token.substr(1), socket);
  const Env right = agent_env(home.home(), "s", token, socket);
  const std::string usage = core::agents::tool_cli_usage() + "\n";
  struct Row {
    std::vector<std::string> args;
    Env env;
    std::string input;
    int code;
    std::string out;
    std::string err;
  };
  const std::vector<Row> rows = {
      {{"--cli"}, none, "", 0, usage, ""},
      {{"--cli", "help"}, none, "", 0, usage, ""},
      {{"--cli", "t", "-"}, right, "", 2, "", not_json},
      {{"--cli", "t"}, none, "", 1, "", kNoSessionText},
      {{"--cli", "t"}, no_hub, "", 1, "", kUnreachableText},
      {{"--cli", "t"}, wrong, "", 1, "", kStaleTokenText},
      {{"--cli", "t", "{}"}, right, "", 1, "", kForgottenText},  // no terminal attached for it
      {{"--agent-gate", "claude"}, right, "{}", 0, kDenied, ""},
      {{"--agent-gate", "codex"}, right, "{}", 0, kDenied, ""},
      {{"--agent-gate"}, right, "{}", 0, kDenied, ""},
      {{"--agent-hook", "claude", "Stop"}, right, "{}", 0, "{}\n", ""},
      {{"--agent-hook", "cursor"}, right, "{}", 0, "{}\n", ""},
      {{"--agent-hook", "codex"}, wrong, "not json", 0, "{}\n", ""},
  };
  for (const Row& row : rows) {
    const Outcome outcome = run_server(row.args, row.env, row.input);
    EXPECT_EQ(outcome.code, row.code) << row.args.back();
    EXPECT_EQ(outcome.out, row.out) << row.args.back();
    EXPECT_EQ(outcome.err, row.err) << row.args.back();
  }
  const Outcome listed = run_server({"--cli", "list"}, none);
  EXPECT_EQ(listed.code, 0);
  EXPECT_TRUE(json::parse(listed.out).is_array());
}

TEST(HostHubSession, EnsureAgentInstallsHooksThatRunThisServerWithTheHostSkill) {
  ServerHome home;
  home.add_program("claude", "#!/bin/sh\necho '2.1.0 (Claude Code)'\n");
  auto server = start_session(home);
  const fs::path state = home.home() / ".vesk-server";
  const fs::path executable = fs::canonical(kProgram);
  EXPECT_EQ(json::to_string(server->call(rpc::request::EnsureAgent{})), R"({"Ok":null})");
  const std::string settings = testing::read_file(home.home() / ".claude" / "settings.json");
  EXPECT_NE(settings.find(executable.string()), std::string::npos) << settings;
  EXPECT_NE(settings.find("--agent-hook"), std::string::npos) << settings;
  EXPECT_TRUE(fs::exists(state / "hook-ownership.json"));
  EXPECT_EQ(mode_of(state / "hook-ownership.lock"), fs::perms::owner_read | fs::perms::owner_write);

  const std::string skill =
      testing::read_file(home.home() / ".claude" / "skills" / "vesk" / "SKILL.md");
  EXPECT_EQ(skill, host_skill_text(executable));
  EXPECT_NE(skill.find("Use the Vesk tools from your shell to follow Team workers and drive the "
                       "desktop Vesk browser"),
            std::string::npos);
  EXPECT_NE(skill.find(core::agents::tool_guides_text() + "\n\n" +
                       std::string(core::agents::kTeamSkillGuide)),
            std::string::npos);
  EXPECT_EQ(skill.find("bot create"), std::string::npos);
  EXPECT_EQ(skill.find("Creating a local Vesk bot"), std::string::npos);

  EXPECT_EQ(
      json::to_string(server->call(rpc::request::EnsureAgent{core::agents::HarnessId::Codex})),
      json::to_string(rpc::ResponseResult(
          rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused,
                          "codex is not installed on the selected SSH host."})));
  // A state folder others may read is refused, never repaired.
  fs::permissions(state,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  EXPECT_EQ(
      json::to_string(server->call(rpc::request::EnsureAgent{})),
      json::to_string(rpc::ResponseResult(rpc::RpcFailure{
          rpc::RpcFailureKind::ChangeRefused, "the server state directory must be private"})));
  EXPECT_EQ(mode_of(state) & fs::perms::others_read, fs::perms::others_read);
}

}  // namespace
}  // namespace vesk::server
