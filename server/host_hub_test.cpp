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
#include "server/hub_attachment.hpp"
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

// A terminal stream that stays attached until the desktop ends it or it loses its gate, as the
// host's attachment loop does.
class HeldTerminals final : public SessionStreams {
 public:
  void terminal(const StreamContext& stream, const msg::TerminalAttach&) override {
    for (;;) {
      {
        std::lock_guard lock(stream.output->mutex);
        if (!stream.output->gates.contains(stream.channel)) break;
      }
      if (stream.input->closed()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    finish_stream(*stream.output, stream.channel);
  }
};

// A session run in this process on pipes, with its hub in `folder`; the test plays the desktop.
class HubSession {
 public:
  // Hooks left over when an attachment ends go to the terminal daemon of `daemon`.
  HubSession(const fs::path& folder, std::chrono::milliseconds reply_wait,
             const fs::path& daemon = "/nonexistent")
      : pipes_(make_pipes()),
        output_(std::make_shared<SessionOutput>(pipes_[3])),
        hub(run_hook_listener(folder, output_, reply_wait)),
        host_{checkouts_, terminals_, hub},
        streams_(held_, hub, daemon),
        parts_{output_, RequestJournal{}, host_, streams_},
        session_reader_(pipes_[0]),
        reader_(pipes_[2]) {
    thread_ = std::thread([this] { run_stdio_session(session_reader_, parts_); });
  }
  ~HubSession() {
    ::close(pipes_[1]);
    thread_.join();
    ::close(pipes_[0]);
    ::close(pipes_[2]);
    ::close(pipes_[3]);
  }

  void send(uint32_t channel, rpc::Message body) {
    write_raw_frame(pipes_[1], rpc::Frame{channel, ++sent_, received_, std::move(body)});
  }
  rpc::Frame read() {
    std::optional<rpc::Frame> frame = reader_.read_frame();
    if (!frame) throw std::runtime_error("the session ended");
    received_ = frame->seq;
    return std::move(*frame);
  }
  // The next server event on `channel` (other frames are skipped).
  rpc::ServerEvent read_event(uint32_t channel) {
    for (;;) {
      rpc::Frame frame = read();
      const auto& body = static_cast<const rpc::Message::variant&>(frame.body);
      if (frame.channel == channel && std::holds_alternative<rpc::ServerEvent>(body)) {
        return std::get<rpc::ServerEvent>(body);
      }
    }
  }
  // The channel on which a hook of `session`, posted to the hub, reaches the desktop.
  uint32_t hook_channel(const std::string& session) {
    const std::string hook = R"({"sessionId":")" + session + R"(","harness":"omp","payload":1})";
    EXPECT_EQ(hub_status(hub->socket_path(), "/agent-hook", hub->token(), hook),
              "HTTP/1.1 204 No Content");
    for (;;) {
      rpc::Frame frame = read();
      const auto& body = static_cast<const rpc::Message::variant&>(frame.body);
      if (const auto* event = std::get_if<rpc::ServerEvent>(&body);
          event != nullptr && std::holds_alternative<rpc::event::AgentHook>(
                                  static_cast<const rpc::ServerEvent::variant&>(*event))) {
        return frame.channel;
      }
    }
  }
  // Attaches a terminal of `session` on `channel` and waits until the hub routes it.
  void attach(uint32_t channel, const std::string& session) {
    send(channel, msg::TerminalAttach{session, 0, 80, 24});
    const std::string gate =
        R"({"sessionId":")" + session + R"(","harness":"claude","payload":{}})";
    while (hub_status(hub->socket_path(), "/agent-gate", hub->token(), gate) !=
           "HTTP/1.1 503 Service Unavailable") {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  static std::array<int, 4> make_pipes() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    return {in[0], in[1], out[0], out[1]};
  }

  std::array<int, 4> pipes_;  // session input (read, write), session output (read, write)
  std::shared_ptr<SessionOutput> output_;

 public:
  std::shared_ptr<HookHub> hub;

 private:
  ManagedCheckouts checkouts_;
  HostTerminals terminals_;
  RequestHost host_;
  HeldTerminals held_;
  HubAttachedStreams streams_;
  SessionParts parts_;
  FrameReader session_reader_;
  FrameReader reader_;
  std::thread thread_;
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
};

const rpc::event::AgentTool& as_tool_call(const rpc::ServerEvent& event) {
  static const rpc::event::AgentTool kNone;
  const auto& alt = static_cast<const rpc::ServerEvent::variant&>(event);
  if (const auto* call = std::get_if<rpc::event::AgentTool>(&alt)) return *call;
  ADD_FAILURE() << "expected agentTool, got " << json::to_string(event);
  return kNone;
}

// ----- the bridge to the desktop
// ------------------------------------------------------------------------------

TEST(HostHubBridge, ToolCallsAndHooksTravelOverTheAttachmentsChannel) {
  testing::TempDir temp;
  const fs::path home = temp / "home";
  fs::create_directories(home);
  HubSession session(temp / "hub", std::chrono::minutes(5));
  ASSERT_TRUE(session.hub->running()) << session.hub->failure().value_or("");
  session.attach(3, "s1");
  const Env env = agent_env(home, "s1", session.hub->token(), session.hub->socket_path());

  // A tool call: announced on channel 3; a reply on another channel is ignored.
  auto call = std::async(std::launch::async, [&] {
    return run_server({"--cli", "vesk_shot", R"({"a":1})"}, env);
  });
  const rpc::event::AgentTool tool = as_tool_call(session.read_event(3));
  EXPECT_EQ(tool.session, "s1");
  EXPECT_EQ(tool.tool, "vesk_shot");
  EXPECT_EQ(json::to_string(tool.arguments), R"({"a":1})");
  session.send(5, msg::AgentToolReply{tool.id, json::parse(R"({"content":[]})")});
  session.send(
      3, msg::AgentToolReply{tool.id, json::parse(R"({"content":[{"type":"text","text":"hello"},)"
                                                  R"({"type":"image","data":"iVBORw0KGgo="}]})")});
  const Outcome answered = call.get();
  const fs::path images = home / ".vesk-server" / "cli-images";
  ASSERT_EQ(answered.code, 0) << answered.err;
  ASSERT_TRUE(answered.out.starts_with("hello\nimage saved: " + images.string() + "/"))
      << answered.out;
  const fs::path image = answered.out.substr(answered.out.find(": ") + 2,
                                             answered.out.size() - answered.out.find(": ") - 3);
  EXPECT_EQ(testing::read_file(image), std::string("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(fs::status(images).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(image).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A hook: the event name completes the payload; it goes out as agentHook.
  const Outcome hooked = run_server({"--agent-hook", "claude", "Stop"}, env, "{}");
  EXPECT_EQ(hooked.out, "{}\n");
  EXPECT_EQ(json::to_string(session.read_event(3)),
            R"({"event":"agentHook","data":{"session":"s1","report":)"
            R"({"harness":"claude","payload":{"hook_event_name":"Stop"}}}})");

  // An error result goes to standard error with exit 1.
  call = std::async(std::launch::async, [&] { return run_server({"--cli", "t"}, env); });
  const rpc::event::AgentTool failing = as_tool_call(session.read_event(3));
  EXPECT_EQ(json::to_string(failing.arguments), "{}");
  session.send(
      3, msg::AgentToolReply{failing.id, json::parse(R"({"isError":true,"content":[)"
                                                     R"({"type":"text","text":"no page"}]})")});
  const Outcome refused = call.get();
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "no page\n");

  // Detaching while a call waits answers it at once; afterwards the session is unknown.
  call = std::async(std::launch::async, [&] { return run_server({"--cli", "t"}, env); });
  as_tool_call(session.read_event(3));
  session.send(3, msg::TerminalDetach{});
  const Outcome dropped = call.get();
  EXPECT_EQ(dropped.code, 1);
  EXPECT_EQ(dropped.err, std::string(kDesktopSilentText) + "\n");
  EXPECT_EQ(run_server({"--cli", "t"}, env).err, kForgottenText);
}

TEST(HostHubBridge, ANewerAttachmentTakesOverAndASilentDesktopGetsTheErrorResult) {
  testing::TempDir temp;
  HubSession session(temp / "hub", std::chrono::milliseconds(300));
  session.attach(3, "s1");
  session.send(7, msg::TerminalAttach{"s1", 0, 80, 24});
  while (session.hook_channel("s1") != 7) {
  }
  const Env env = agent_env(temp.path(), "s1", session.hub->token(), session.hub->socket_path());
  // The older attachment ending leaves the newer one's routes alone.
  session.send(3, msg::TerminalDetach{});
  auto call = std::async(std::launch::async, [&] { return run_server({"--cli", "t"}, env); });
  EXPECT_EQ(as_tool_call(session.read_event(7)).session, "s1");
  const Outcome silent = call.get();
  EXPECT_EQ(silent.code, 1);
  EXPECT_EQ(silent.err, std::string(kDesktopSilentText) + "\n");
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

constexpr const char* kHostId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

fs::path hub_folder_of(const ServerHome& home) {
  return home.home() / ".vesk-server" / "h-67e5504410b1426f9247bb680e5fe0c8";
}

// Starts a session with the host ID; returns once its hub is up (the session answers requests
// only after starting it).
std::unique_ptr<ServerClient> start_session(const ServerHome& home) {
  auto server =
      std::make_unique<ServerClient>(kProgram, home, std::vector<std::string>{"--stdio", kHostId});
  server->handshake();
  server->call(rpc::request::TerminalList{});
  return server;
}

fs::perms mode_of(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::all;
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
  testing::TempDir temp;
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_exec,
                  fs::perm_options::replace);
  const fs::path home = temp / "home";
  fs::create_directories(home);
  HubSession session(temp / "hub", std::chrono::minutes(5));
  const fs::path socket = session.hub->socket_path();
  session.attach(3, "s1");

  // The hub closes a connection of another user unanswered, even with the right token; the
  // socket's mode is opened up here to show that the peer check holds on its own.
  fs::permissions(socket, fs::perms::all, fs::perm_options::replace);
  fs::permissions(temp / "hub", fs::perms::owner_all | fs::perms::others_exec,
                  fs::perm_options::replace);
  const std::string request = core::agents::hub_request_text(
      "/agent-hook", session.hub->token(),
      R"({"sessionId":"s1","harness":"claude","payload":"from nobody"})");
  const sockaddr_un hub_address = address_of(socket);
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
  EXPECT_EQ(hub_status(socket, "/agent-hook", session.hub->token(),
                       R"({"sessionId":"s1","harness":"claude","payload":"from this user"})"),
            "HTTP/1.1 204 No Content");
  EXPECT_EQ(json::to_string(session.read_event(3)),
            R"({"event":"agentHook","data":{"session":"s1","report":)"
            R"({"harness":"claude","payload":"from this user"}}})");

  // A client refuses a hub socket of another user.
  const fs::path open_folder = temp / "open";
  fs::create_directories(open_folder);
  fs::permissions(open_folder, fs::perms::all, fs::perm_options::replace);
  const fs::path fake_socket = open_folder / "hub.sock";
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
      run_server({"--cli", "t"}, agent_env(home, "s1", session.hub->token(), fake_socket));
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, kUnreachableText);
  ::kill(fake_hub, SIGKILL);
  ::waitpid(fake_hub, nullptr, 0);

  // Images are not saved into a folder of another user.
  const fs::path images = home / ".vesk-server" / "cli-images";
  fs::create_directories(images);
  ASSERT_EQ(::chown(images.c_str(), kNobody, kNobody), 0);
  const Env env = agent_env(home, "s1", session.hub->token(), socket);
  auto call = std::async(std::launch::async, [&] { return run_server({"--cli", "t"}, env); });
  const rpc::event::AgentTool tool = as_tool_call(session.read_event(3));
  session.send(3, msg::AgentToolReply{
                      tool.id, json::parse(R"({"content":[{"type":"image","data":"AAAA"}]})")});
  const Outcome unsaved = call.get();
  EXPECT_EQ(unsaved.code, 1);
  EXPECT_EQ(unsaved.err,
            "could not create " + images.string() + ": it is not a folder of this user\n");
  EXPECT_TRUE(fs::is_empty(images));
}

// ----- hooks the desktop did not take
// ---------------------------------------------------------------------------

TEST(HostHubDaemon, HooksNoAttachmentTookAreKeptByTheTerminalDaemon) {
  testing::TempDir temp;
  const fs::path daemon = temp / "daemon";
  fs::create_directories(daemon);
  fs::permissions(daemon, fs::perms::owner_all, fs::perm_options::replace);
  const pid_t started = ::fork();
  if (started == 0) {
    ::setsid();
    ::execl(kProgram.c_str(), kProgram.c_str(), "--pty-daemon", daemon.c_str(), nullptr);
    ::_exit(127);
  }
  while (!fs::exists(daemon / "address")) {
    ASSERT_EQ(::waitpid(started, nullptr, WNOHANG), 0) << "the daemon did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  HubSession session(temp / "hub", std::chrono::minutes(5), daemon);
  // A hook of a session without an attachment: the hub answers 404, the relay hands it over.
  Env env = agent_env(temp.path(), "s9", session.hub->token(), session.hub->socket_path());
  env["VESK_PTY_DAEMON_DIR"] = daemon.string();
  EXPECT_EQ(run_server({"--agent-hook", "claude", "Stop"}, env, "{}").out, "{}\n");
  EXPECT_EQ(pty_daemon::take_pending_events(daemon, "s9"),
            (std::vector<pty_daemon::PendingEvent>{{"claude", R"({"hook_event_name":"Stop"})"}}));

  // Reports still queued when an attachment ends go back to the daemon, in order: 32 reach the
  // desktop, which grants no further credit, so the next ones stay behind.
  session.attach(3, "s1");
  for (int i = 1; i <= 35; ++i) {
    ASSERT_EQ(
        hub_status(session.hub->socket_path(), "/agent-hook", session.hub->token(),
                   R"({"sessionId":"s1","harness":"codex","payload":)" + std::to_string(i) + "}"),
        "HTTP/1.1 204 No Content")
        << i;
  }
  for (int i = 1; i <= 32; ++i) {
    const auto& alt = static_cast<const rpc::ServerEvent::variant&>(session.read_event(3));
    ASSERT_TRUE(std::holds_alternative<rpc::event::AgentHook>(alt));
    EXPECT_EQ(std::get<rpc::event::AgentHook>(alt).report.payload, json::Value(uint64_t(i)));
  }
  session.send(3, msg::TerminalDetach{});
  std::vector<pty_daemon::PendingEvent> kept;
  while (kept.size() < 3) {
    for (auto& event : pty_daemon::take_pending_events(daemon, "s1")) kept.push_back(event);
  }
  EXPECT_EQ(kept, (std::vector<pty_daemon::PendingEvent>{
                      {"codex", "33"}, {"codex", "34"}, {"codex", "35"}}));

  pty_daemon::DaemonClient client = pty_daemon::connect_daemon_client(daemon);
  pty_daemon::write_request_line(client.link, pty_daemon::Request(pty_daemon::request::Shutdown{}));
  ::waitpid(started, nullptr, 0);
}

}  // namespace
}  // namespace vesk::server
