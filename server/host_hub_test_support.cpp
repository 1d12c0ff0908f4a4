#include "server/host_hub_test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "core/agents/hub_client.hpp"
#include "core/agents/hub_request.hpp"
#include "pty_daemon/client.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::server::hub_test {

namespace fs = std::filesystem;
namespace json = core::json;
namespace msg = rpc::message;
using testing::ServerHome;

const fs::path kProgram = VESK_SERVER_PROGRAM;

const std::string kNoSessionText =
    "The Vesk browser is only available to agents started from a terminal inside Vesk. Start "
    "this agent from a Vesk terminal and try again.\n";
const std::string kUnreachableText = "Could not reach Vesk. Check that the app is still open.\n";
const std::string kStaleTokenText =
    "Vesk refused this call: the terminal's token is stale. Restart the agent from Vesk.\n";
const std::string kForgottenText =
    "Vesk does not know this terminal any more. Start the agent from a Vesk terminal again.\n";
const std::string kDenied =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
    R"("permissionDecisionReason":"Vesk's approval check is unavailable, so this call did not run."}})"
    "\n";

Outcome run_server(const std::vector<std::string>& args, const Env& env, const std::string& input) {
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
  // A run that outlives its deadline is ended, so that the test fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int open = 2; open > 0;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "the program did not end in time";
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, 100) <= 0) continue;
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
  for (const pollfd& left : fds) {
    if (left.fd >= 0) ::close(left.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  feeder.join();
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

Env agent_env(const fs::path& home, const std::string& session, const std::string& token,
              const fs::path& socket) {
  Env env{{"HOME", home.string()},
          {"PATH", "/usr/bin:/bin"},
          {"LC_ALL", "C"},
          {"TMPDIR", (home / "tmp").string()}};
  if (!session.empty()) env["VESK_SESSION_ID"] = session;
  if (!token.empty()) env["VESK_HOOK_TOKEN"] = token;
  if (!socket.empty()) env["VESK_HOOK_SOCKET"] = socket.string();
  return env;
}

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

fs::path hub_folder_of(const ServerHome& home) {
  return home.home() / ".vesk-server" / "h-67e5504410b1426f9247bb680e5fe0c8";
}

HubSession::HubSession(const ServerHome& home)
    : home(home),
      server(kProgram, home, std::vector<std::string>{"--stdio", kHostId}),
      socket(hub_folder_of(home) / "hub.sock") {
  server.handshake();
  server.call(rpc::request::TerminalList{});  // answered once the hub is up
  token = testing::read_file(hub_folder_of(home) / "hub.token");
}

HubSession::~HubSession() {
  server.close_input();
  server.wait();
}

Env HubSession::env(const std::string& session) const {
  return agent_env(home.home(), session, token, socket);
}

void HubSession::create_terminal(const std::string& session) {
  server.call(rpc::request::TerminalCreate{
      session, home.home().string(), "/bin/sh", {"-c", "sleep 60"}, {}, 80, 24});
}

void HubSession::attach(uint32_t channel, const std::string& session) {
  server.send(channel, msg::TerminalAttach{session, 0, 80, 24});
  const std::string gate = R"({"sessionId":")" + session + R"(","harness":"claude","payload":{}})";
  while (hub_status(socket, "/agent-gate", token, gate) != "HTTP/1.1 503 Service Unavailable") {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::pair<uint32_t, rpc::ServerEvent> HubSession::next_agent_event() {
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

rpc::ServerEvent HubSession::agent_event_on(uint32_t channel) {
  auto [on, event] = next_agent_event();
  EXPECT_EQ(on, channel) << json::to_string(event);
  return event;
}

uint32_t HubSession::hook_channel(const std::string& session) {
  const std::string hook = R"({"sessionId":")" + session + R"(","harness":"omp","payload":1})";
  EXPECT_EQ(hub_status(socket, "/agent-hook", token, hook), "HTTP/1.1 204 No Content");
  return next_agent_event().first;
}

std::string stamp_as_n(const std::string& text) {
  static const std::regex kStamp(R"re("vesk_hook_order":\d+)re");
  return std::regex_replace(text, kStamp, R"("vesk_hook_order":N)");
}

fs::perms mode_of(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::all;
}

void shut_down_daemon(const ServerHome& home) {
  pty_daemon::DaemonClient client =
      pty_daemon::connect_daemon_client(home.home() / ".vesk-server" / "daemon" / "pty-v1");
  pty_daemon::write_request_line(client.link, pty_daemon::Request(pty_daemon::request::Shutdown{}));
}

}  // namespace vesk::server::hub_test
