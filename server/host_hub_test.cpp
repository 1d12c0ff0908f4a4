// The host's hook hub: real `vesk-server --cli`, `--agent-hook` and `--agent-gate` runs reaching
// the hub socket of a session, the session's bridge to the desktop (`agentTool`, `agentHook`,
// `agentToolReply`), the hub folder's files, refusals of tokens and of other users' peers, and
// `ensureAgent` installing hooks and the host's skill.
#include "server/host_hub.hpp"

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
#include "server/managed_checkouts.hpp"
#include "server/stdio_session.hpp"
#include "testing/server_client.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
namespace msg = rpc::message;
using testing::ServerClient;
using testing::ServerHome;
using Env = std::map<std::string, std::string>;

const fs::path kProgram = VESK_SERVER_PROGRAM;

const std::string kNoSessionText =
    "Vesk tools are only available to agents started from a terminal inside Vesk. Start this "
    "agent from a Vesk terminal and try again.\n";
const std::string kUnreachableText = "Could not reach Vesk. Check that the app is still open.\n";
const std::string kStaleTokenText =
    "Vesk refused this call: the terminal's token is stale. Restart the agent from Vesk.\n";
const std::string kForgottenText =
    "Vesk does not know this terminal any more. Start the agent from a Vesk terminal again.\n";
const std::string kDenied =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
    R"("permissionDecisionReason":"Vesk's approval check is unavailable, so this call did not run."}})"
    "\n";

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs vesk-server with `args`, exactly the environment `env` and `input` on standard input.
Outcome run_server(const std::vector<std::string>& args, const Env& env,
                   const std::string& input = "") {
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{kProgram.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  EXPECT_EQ(spawned, 0);
  std::thread feeder([fd = in[1], input] {
    std::string_view rest = input;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
  });
  Outcome outcome;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  feeder.join();
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// The environment an agent in a host terminal runs with.
Env agent_env(const fs::path& home, const std::string& session, const std::string& token,
              const fs::path& socket) {
  Env env{{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
  if (!session.empty()) env["VESK_SESSION_ID"] = session;
  if (!token.empty()) env["VESK_HOOK_TOKEN"] = token;
  if (!socket.empty()) env["VESK_HOOK_SOCKET"] = socket.string();
  return env;
}

// The status line of a raw hub request, or "" when the hub closed without answering.
std::string hub_status(const fs::path& socket, const std::string& path, const std::string& token,
                       const std::string& body) {
  core::agents::HubConnection connection(core::agents::HubEndpoint{socket},
                                         std::chrono::seconds(5));
  connection.set_read_limit(std::chrono::seconds(5));
  connection.write_all(core::agents::hub_request_text(path, token, body));
  const std::string answer = connection.read_to_end(65536);
  return answer.substr(0, answer.find("\r\n"));
}

const rpc::event::AgentTool& as_tool_call(const rpc::ServerEvent& event) {
  static const rpc::event::AgentTool kNone;
  const auto& alt = static_cast<const rpc::ServerEvent::variant&>(event);
  if (const auto* call = std::get_if<rpc::event::AgentTool>(&alt)) return *call;
  ADD_FAILURE() << "expected agentTool, got " << json::to_string(event);
  return kNone;
}

constexpr const char* kHostId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

fs::path hub_folder_of(const ServerHome& home) {
  return home.home() / ".vesk-server" / "h-67e5504410b1426f9247bb680e5fe0c8";
}

// A session of vesk-server with the host ID, as the desktop runs it, and the agents' view of its
// hub.
struct HubSession {
  explicit HubSession(const ServerHome& home)
      : home(home),
        server(kProgram, home, std::vector<std::string>{"--stdio", kHostId}),
        socket(hub_folder_of(home) / "hub.sock") {
    server.handshake();
    server.call(rpc::request::TerminalList{});  // answered once the hub is up
    token = testing::read_file(hub_folder_of(home) / "hub.token");
  }
  ~HubSession() {
    server.close_input();
    server.wait();
  }

  Env env(const std::string& session) const {
    return agent_env(home.home(), session, token, socket);
  }
  // Starts a terminal of `session` in the host daemon.
  void create_terminal(const std::string& session) {
    server.call(rpc::request::TerminalCreate{
        session, home.home().string(), "/bin/sh", {"-c", "sleep 60"}, {}, 80, 24});
  }
  // Attaches `session` on `channel` and waits until the hub routes the session.
  void attach(uint32_t channel, const std::string& session) {
    server.send(channel, msg::TerminalAttach{session, 0, 80, 24});
    const std::string gate =
        R"({"sessionId":")" + session + R"(","harness":"claude","payload":{}})";
    while (hub_status(socket, "/agent-gate", token, gate) != "HTTP/1.1 503 Service Unavailable") {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The next agent event (a hook or a tool call) and the channel it came on.
  std::pair<uint32_t, rpc::ServerEvent> next_agent_event() {
    for (;;) {
      std::optional<rpc::Frame> frame = server.read();
      if (!frame) throw std::runtime_error("the server ended");
      const auto& body = static_cast<const rpc::Message::variant&>(frame->body);
      const auto* event = std::get_if<rpc::ServerEvent>(&body);
      if (event == nullptr) continue;
      const auto& alt = static_cast<const rpc::ServerEvent::variant&>(*event);
      if (std::holds_alternative<rpc::event::AgentHook>(alt) ||
          std::holds_alternative<rpc::event::AgentTool>(alt)) {
        return {frame->channel, *event};
      }
    }
  }
  rpc::ServerEvent agent_event_on(uint32_t channel) {
    auto [on, event] = next_agent_event();
    EXPECT_EQ(on, channel) << json::to_string(event);
    return event;
  }
  // The channel on which a hook of `session`, posted to the hub, reaches the desktop.
  uint32_t hook_channel(const std::string& session) {
    const std::string hook = R"({"sessionId":")" + session + R"(","harness":"omp","payload":1})";
    EXPECT_EQ(hub_status(socket, "/agent-hook", token, hook), "HTTP/1.1 204 No Content");
    return next_agent_event().first;
  }

  const ServerHome& home;
  ServerClient server;
  fs::path socket;
  std::string token;
};

fs::perms mode_of(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::all;
}

void shut_down_daemon(const ServerHome& home) {
  pty_daemon::DaemonClient client =
      pty_daemon::connect_daemon_client(home.home() / ".vesk-server" / "daemon" / "pty-v1");
  pty_daemon::write_request_line(client.link, pty_daemon::Request(pty_daemon::request::Shutdown{}));
}

// ----- the bridge to the desktop
// ------------------------------------------------------------------------------

TEST(HostHubBridge, ToolCallsAndHooksTravelOverTheAttachmentsChannel) {
  ServerHome home;
  HubSession session(home);
  session.create_terminal("s1");
  session.attach(3, "s1");
  const Env env = session.env("s1");

  // A tool call: announced on channel 3; a reply on another channel is ignored.
  auto call = std::async(std::launch::async, [&] {
    return run_server({"--cli", "vesk_shot", R"({"a":1})"}, env);
  });
  const rpc::event::AgentTool tool = as_tool_call(session.agent_event_on(3));
  EXPECT_EQ(tool.session, "s1");
  EXPECT_EQ(tool.tool, "vesk_shot");
  EXPECT_EQ(json::to_string(tool.arguments), R"({"a":1})");
  session.server.send(5, msg::AgentToolReply{tool.id, json::parse(R"({"content":[]})")});
  session.server.send(
      3, msg::AgentToolReply{tool.id, json::parse(R"({"content":[{"type":"text","text":"hello"},)"
                                                  R"({"type":"image","data":"iVBORw0KGgo="}]})")});
  const Outcome answered = call.get();
  const fs::path images = home.home() / ".vesk-server" / "cli-images";
  ASSERT_EQ(answered.code, 0) << answered.err;
  ASSERT_TRUE(answered.out.starts_with("hello\nimage saved: " + images.string() + "/"))
      << answered.out;
  const fs::path image = answered.out.substr(answered.out.find(": ") + 2,
                                             answered.out.size() - answered.out.find(": ") - 3);
  EXPECT_EQ(testing::read_file(image), std::string("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(mode_of(images), fs::perms::owner_all);
  EXPECT_EQ(mode_of(image), fs::perms::owner_read | fs::perms::owner_write);

  // A hook: the event name completes the payload; it goes out as agentHook.
  const Outcome hooked = run_server({"--agent-hook", "claude", "Stop"}, env, "{}");
  EXPECT_EQ(hooked.out, "{}\n");
  EXPECT_EQ(json::to_string(session.agent_event_on(3)),
            R"({"event":"agentHook","data":{"session":"s1","report":)"
            R"({"harness":"claude","payload":{"hook_event_name":"Stop"}}}})");

  // An error result goes to standard error with exit 1.
  call = std::async(std::launch::async, [&] { return run_server({"--cli", "t"}, env); });
  const rpc::event::AgentTool failing = as_tool_call(session.agent_event_on(3));
  EXPECT_EQ(json::to_string(failing.arguments), "{}");
  session.server.send(3, msg::AgentToolReply{failing.id, json::parse(R"({"isError":true,)"
                                                                     R"("content":[{"type":"text",)"
                                                                     R"("text":"no page"}]})")});
  const Outcome refused = call.get();
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "no page\n");

  // Detaching while a call waits answers it at once; afterwards the session is unknown.
  call = std::async(std::launch::async, [&] { return run_server({"--cli", "t"}, env); });
  as_tool_call(session.agent_event_on(3));
  session.server.send(3, msg::TerminalDetach{});
  const Outcome dropped = call.get();
  EXPECT_EQ(dropped.code, 1);
  EXPECT_EQ(dropped.err, std::string(kDesktopSilentText) + "\n");
  EXPECT_EQ(run_server({"--cli", "t"}, env).err, kForgottenText);
  shut_down_daemon(home);
}

TEST(HostHubBridge, ANewerAttachmentOfTheSessionTakesOver) {
  ServerHome home;
  HubSession session(home);
  session.create_terminal("s1");
  session.attach(3, "s1");
  session.server.send(7, msg::TerminalAttach{"s1", 0, 80, 24});
  while (session.hook_channel("s1") != 7) {
  }
  // The older attachment ending leaves the newer one's routes alone.
  session.server.send(3, msg::TerminalDetach{});
  auto call = std::async(std::launch::async, [&] {
    return run_server({"--cli", "t"}, session.env("s1"));
  });
  const rpc::event::AgentTool tool = as_tool_call(session.agent_event_on(7));
  session.server.send(7, msg::AgentToolReply{tool.id, json::parse(R"({"content":[]})")});
  EXPECT_EQ(call.get().code, 0);
  shut_down_daemon(home);
}

TEST(HostHubBridge, AToolCallNobodyAnswersGivesTheErrorResult) {
  testing::TempDir temp;
  int sink[2];
  ASSERT_EQ(::pipe2(sink, O_CLOEXEC), 0);
  auto output = std::make_shared<SessionOutput>(sink[1]);
  output->gates[4] = std::make_shared<CreditGate>();
  const auto hub = run_hook_listener(temp / "hub", output, std::chrono::milliseconds(300));
  ASSERT_TRUE(hub->running());
  const std::string call = R"({"sessionId":"s1","tool":"t","arguments":null})";
  const auto ask = [&] {
    core::agents::HubConnection connection(core::agents::HubEndpoint{hub->socket_path()},
                                           std::chrono::seconds(5));
    connection.set_read_limit(std::chrono::seconds(30));
    connection.write_all(core::agents::hub_request_text("/agent-tool", hub->token(), call));
    const std::string answer = connection.read_to_end(65536);
    return answer.substr(answer.find("\r\n\r\n") + 4);
  };
  const auto joined = hub->join("s1", 4);
  // The call goes out on channel 4; a reply on channel 5 does not end its wait.
  auto answer = std::async(std::launch::async, ask);
  FrameReader frames(sink[0]);
  const rpc::Frame frame = *frames.read_frame();
  EXPECT_EQ(frame.channel, 4u);
  const auto& event =
      std::get<rpc::ServerEvent>(static_cast<const rpc::Message::variant&>(frame.body));
  hub->take_tool_reply(5, as_tool_call(event).id, json::Value("wrong channel"));
  EXPECT_EQ(answer.get(), json::to_string(desktop_silent_result()));
  joined->leave();
  ::close(sink[0]);
  ::close(sink[1]);
}

// ----- the hook queue
// ------------------------------------------------------------------------------------------

TEST(HostHubQueue, ThirtyThreeUndrainedReportsOverflowAndEndTheAttachment) {
  testing::TempDir temp;
  int sink[2];
  ASSERT_EQ(::pipe2(sink, O_CLOEXEC | O_NONBLOCK), 0);
  SessionOutput output(sink[1]);
  output.gates[4] = std::make_shared<CreditGate>();
  HookQueue queue;
  const rpc::HookReport report{core::agents::HarnessId::Codex, json::Value(1)};
  for (size_t i = 0; i < HookQueue::kCapacity; ++i) ASSERT_TRUE(queue.offer(report)) << i;
  EXPECT_FALSE(queue.offer(report));  // no room within its wait: lost, the queue overflowed
  EXPECT_FALSE(queue.offer(report));
  EXPECT_FALSE(drain_hook_queue(queue, "s", 4, output));
  EXPECT_EQ(output.last_sent, 0u);

  // Drained reports leave in order; a report that cannot be sent goes back to the front.
  HookQueue second;
  for (int i = 0; i < 3; ++i) second.offer({core::agents::HarnessId::Claude, json::Value(i)});
  EXPECT_TRUE(drain_hook_queue(second, "s", 4, output));
  EXPECT_EQ(output.last_sent, 3u);
  second.offer({core::agents::HarnessId::Claude, json::Value(9)});
  EXPECT_FALSE(drain_hook_queue(second, "s", 5, output));  // no stream on channel 5
  const auto left = second.take_all();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].payload, json::Value(9));
  second.close();
  EXPECT_FALSE(second.offer(report));
  ::close(sink[0]);
  ::close(sink[1]);
}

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
  const Env wrong = agent_env(home.home(), "s", "0" + token.substr(1), socket);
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

// ----- other users
// --------------------------------------------------------------------------------------------

constexpr uid_t kNobody = 65534;

// Runs `work` in a child process as the user nobody; its exit code (-1 when it did not exit).
// The child only makes system calls: everything it needs is prepared before the fork.
template <class Work>
pid_t fork_as_nobody(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(3);
    }
    ::_exit(work());
  }
  return pid;
}

int exit_code_of(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

TEST(HostHubPeers, HubAndClientsRefuseAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ServerHome home;
  HubSession session(home);
  session.create_terminal("s1");
  session.attach(3, "s1");

  // The hub closes a connection of another user unanswered, even with the right token; the
  // socket and the folders above it are opened up here to show that the peer check holds on its
  // own.
  fs::permissions(session.socket, fs::perms::all, fs::perm_options::replace);
  for (fs::path folder = session.socket.parent_path(); folder != "/";
       folder = folder.parent_path()) {
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
  }
  const std::string request = core::agents::hub_request_text(
      "/agent-hook", session.token,
      R"({"sessionId":"s1","harness":"claude","payload":"from nobody"})");
  const sockaddr_un hub_address = address_of(session.socket);
  const pid_t intruder = fork_as_nobody([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&hub_address), sizeof hub_address) != 0) {
      return 2;
    }
    [[maybe_unused]] const ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char answer[64];
    return ::recv(fd, answer, sizeof answer, 0) > 0 ? 1 : 0;
  });
  EXPECT_EQ(exit_code_of(intruder), 0) << "1: answered, 2: could not connect";
  EXPECT_EQ(hub_status(session.socket, "/agent-hook", session.token,
                       R"({"sessionId":"s1","harness":"claude","payload":"from this user"})"),
            "HTTP/1.1 204 No Content");
  EXPECT_EQ(json::to_string(session.agent_event_on(3)),
            R"({"event":"agentHook","data":{"session":"s1","report":)"
            R"({"harness":"claude","payload":"from this user"}}})");

  // A client refuses a hub socket of another user.
  testing::TempDir temp;
  fs::permissions(temp.path(), fs::perms::all, fs::perm_options::replace);
  const fs::path fake_socket = temp / "hub.sock";
  const sockaddr_un fake_address = address_of(fake_socket);
  const std::string canned = core::agents::hub_answer(
      "200 OK", R"({"content":[{"type":"text","text":"from another user"}]})");
  const pid_t fake_hub = fork_as_nobody([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&fake_address), sizeof fake_address) != 0 ||
        ::listen(fd, 8) != 0) {
      return 2;
    }
    for (;;) {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) continue;
      [[maybe_unused]] const ssize_t sent =
          ::send(client, canned.data(), canned.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  });
  while (!fs::is_socket(fake_socket)) {
    ASSERT_EQ(::waitpid(fake_hub, nullptr, WNOHANG), 0) << "the fake hub did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const Outcome refused =
      run_server({"--cli", "t"}, agent_env(home.home(), "s1", session.token, fake_socket));
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, kUnreachableText);
  ::kill(fake_hub, SIGKILL);
  ::waitpid(fake_hub, nullptr, 0);

  // Images are not saved into a folder of another user.
  const fs::path images = home.home() / ".vesk-server" / "cli-images";
  fs::create_directories(images);
  ASSERT_EQ(::chown(images.c_str(), kNobody, kNobody), 0);
  auto call = std::async(std::launch::async, [&] {
    return run_server({"--cli", "t"}, session.env("s1"));
  });
  const rpc::event::AgentTool tool = as_tool_call(session.agent_event_on(3));
  session.server.send(3, msg::AgentToolReply{tool.id, json::parse(R"({"content":[)"
                                                                  R"({"type":"image",)"
                                                                  R"("data":"AAAA"}]})")});
  const Outcome unsaved = call.get();
  EXPECT_EQ(unsaved.code, 1);
  EXPECT_EQ(unsaved.err,
            "could not create " + images.string() + ": it is not a folder of this user\n");
  EXPECT_TRUE(fs::is_empty(images));
  shut_down_daemon(home);
}

// ----- hooks the desktop did not take
// ---------------------------------------------------------------------------

TEST(HostHubDaemon, HooksNoAttachmentTookAreKeptByTheTerminalDaemon) {
  ServerHome home;
  HubSession session(home);
  session.create_terminal("s1");
  const fs::path daemon = home.home() / ".vesk-server" / "daemon" / "pty-v1";

  // A hook of a session without an attachment: the hub answers 404, the relay hands it over.
  Env env = session.env("s9");
  env["VESK_PTY_DAEMON_DIR"] = daemon.string();
  EXPECT_EQ(run_server({"--agent-hook", "claude", "Stop"}, env, "{}").out, "{}\n");
  EXPECT_EQ(pty_daemon::take_pending_events(daemon, "s9"),
            (std::vector<pty_daemon::PendingEvent>{{"claude", R"({"hook_event_name":"Stop"})"}}));

  // Reports still queued when an attachment ends go back to the daemon, in order: the desktop
  // grants no further credit, so once the channel's 32 are spent the rest stay behind.
  session.attach(3, "s1");
  constexpr int kHooks = 40;
  for (int i = 1; i <= kHooks; ++i) {
    ASSERT_EQ(
        hub_status(session.socket, "/agent-hook", session.token,
                   R"({"sessionId":"s1","harness":"codex","payload":)" + std::to_string(i) + "}"),
        "HTTP/1.1 204 No Content")
        << i;
  }
  std::vector<std::string> payloads;
  for (;;) {
    std::optional<rpc::Frame> frame = session.server.read();
    ASSERT_TRUE(frame);
    const auto& body = static_cast<const rpc::Message::variant&>(frame->body);
    if (std::holds_alternative<msg::StreamFailed>(body)) break;  // the credit ran out
    if (const auto* event = std::get_if<rpc::ServerEvent>(&body)) {
      const auto& alt = static_cast<const rpc::ServerEvent::variant&>(*event);
      if (const auto* hook = std::get_if<rpc::event::AgentHook>(&alt)) {
        payloads.push_back(json::to_string(hook->report.payload));
      }
    }
  }
  ASSERT_LT(payloads.size(), size_t(kHooks));
  while (payloads.size() < size_t(kHooks)) {
    for (const auto& kept : pty_daemon::take_pending_events(daemon, "s1")) {
      EXPECT_EQ(kept.harness, "codex");
      payloads.push_back(kept.payload);
    }
  }
  for (int i = 0; i < kHooks; ++i) EXPECT_EQ(payloads[i], std::to_string(i + 1));
  shut_down_daemon(home);
}

}  // namespace
}  // namespace vesk::server
