// The built vesk_ide in its agent modes (--agent-hook, --agent-gate, --cli), run as agent tools
// run it, against the real hub, a fake hub that scripts its answers, the real terminal daemon,
// and a listener of another user: what each prints, where, and with which exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/agents/hook_hub.hpp"
#include "core/agents/hook_relay.hpp"
#include "core/agents/testing/loopback_server.hpp"
#include "core/json/json.hpp"
#include "core/text/base64.hpp"
#include "desktop/app/testing/run_ide.hpp"
#include "pty_daemon/client.hpp"
#include "pty_daemon/test_daemon.hpp"
#include "testing/child_processes.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace vesk::desktop::app {
namespace {

namespace fs = std::filesystem;
namespace json = vesk::core::json;
namespace agents = vesk::core::agents;
using Env = std::map<std::string, std::string>;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "code " << o.code << ", out " << ::testing::PrintToString(o.out) << ", err "
            << ::testing::PrintToString(o.err);
}

// Runs vesk_ide with `args` in an environment of this process's variables without any VESK_ one,
// plus `env`, with `input` on standard input.
Outcome run_ide(const std::vector<std::string>& args, const Env& env,
                const std::string& input = "") {
  std::map<std::string, std::optional<std::string>> changes;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("VESK_")) {
      changes[std::string(entry.substr(0, entry.find('=')))] = std::nullopt;
    }
  }
  for (const auto& [name, value] : env) changes[name] = value;
  ide_runs::IdeOutcome run = ide_runs::run_ide(args, changes, input);
  return {run.exit_code, std::move(run.out), std::move(run.err)};
}

std::string gate_line(bool allow, std::string_view reason) {
  return agents::gate_answer(allow, reason) + "\n";
}
const std::string kDenied = gate_line(false, agents::kGateFallbackReason);

std::string answer(std::string_view status_line, std::string_view body = "") {
  return std::string(status_line) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// `text` with each stamp the relay gave an event (a different one on every run) written as N,
// after adding the stamps to `stamps`.
std::string stamps_as_n(const std::string& text, std::vector<uint64_t>& stamps) {
  static const std::regex kStamp(R"re("vesk_hook_order":(\d+))re");
  for (std::sregex_iterator at(text.begin(), text.end(), kStamp), end; at != end; ++at) {
    stamps.push_back(std::stoull((*at)[1].str()));
  }
  return std::regex_replace(text, kStamp, R"("vesk_hook_order":N)");
}

class AgentModes : public ::testing::Test {
 protected:
  AgentModes() {
    signal(SIGPIPE, SIG_IGN);
    hub_->register_session("s1", [this](agents::HarnessId harness, const json::Value& payload) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::string(agents::harness_key(harness)) + " " + json::to_string(payload));
      return true;
    });
  }

  // The variables of a session whose hub is `port`.
  Env session_env(uint16_t port, const std::string& token = "tok") {
    return {{"HOME", home_.path().string()},
            {"VESK_HOME", (home_.path() / "vesk").string()},
            {"VESK_SESSION_ID", "s1"},
            {"VESK_HOOK_PORT", std::to_string(port)},
            {"VESK_HOOK_TOKEN", token}};
  }
  Env hub_env() { return session_env(server_->port(), hub_->token()); }

  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  vesk::testing::TempDir home_;
  std::shared_ptr<agents::HubState> hub_ = std::make_shared<agents::HubState>();
  std::unique_ptr<agents::testing::LoopbackServer> server_ = agents::testing::serve_hub(hub_);
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// An object payload gains the stamp of the relay's run, later for each later run; OMP's, whose
// relays start side by side, gains none.
TEST_F(AgentModes, TheRelayHandsEachEventToTheHubAsTheToolGaveItWithItsStamp) {
  // Cut at 1 MiB, the text is no longer JSON.
  const std::string big = "{\"a\":\"" + std::string(1'048'576, 'x') + "\"}";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::optional<std::string> event;  // what the session's sink received
  };
  const std::vector<Case> cases = {
      {{"--agent-hook", "claude"},
       R"({"hook_event_name":"Stop","b":[1,2]})",
       R"(claude {"hook_event_name":"Stop","b":[1,2],"vesk_hook_order":N})"},
      {{"--agent-hook"}, R"({"hook_event_name":"Stop"})", std::nullopt},
      {{"--agent-hook", "vim"}, R"({"hook_event_name":"Stop"})", std::nullopt},
      {{"--agent-hook", "claude"}, "", std::nullopt},
      {{"--agent-hook", "codex", "SessionStart"},
       "",
       R"(codex {"hook_event_name":"SessionStart","vesk_hook_order":N})"},
      {{"--agent-hook", "omp", "agent_end", "ignored"},
       "not json",
       R"(omp {"hook_event_name":"agent_end"})"},
      {{"--agent-hook", "opencode", "x"},
       R"( {"z":1,"a":2} )",
       R"(opencode {"z":1,"a":2,"hook_event_name":"x","vesk_hook_order":N})"},
      {{"--agent-hook", "claude", "Stop"},
       R"({"hook_event_name":"Start","vesk_hook_order":1})",
       R"(claude {"hook_event_name":"Start","vesk_hook_order":N})"},
      {{"--agent-hook", "claude", "Stop"}, "[1]", "claude [1]"},
      {{"--agent-hook", "CLAUDE"}, "7", "claude 7"},
      {{"--agent-hook", "claude"}, big, std::nullopt},
  };
  std::vector<uint64_t> stamps;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const size_t before = events().size();
    EXPECT_EQ(run_ide(c.args, hub_env(), c.input), (Outcome{0, "{}\n", ""}));
    const auto after = events();
    if (c.event) {
      ASSERT_EQ(after.size(), before + 1);
      EXPECT_EQ(stamps_as_n(after.back(), stamps), *c.event);
    } else {
      EXPECT_EQ(after.size(), before);
    }
  }
  // Without a session nothing is sent either.
  Env no_session = hub_env();
  no_session.erase("VESK_SESSION_ID");
  EXPECT_EQ(run_ide({"--agent-hook", "claude"}, no_session, "{}"), (Outcome{0, "{}\n", ""}));
  EXPECT_EQ(events().size(), 7u);
  ASSERT_EQ(stamps.size(), 4u);
  EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end(), std::less_equal<>()) &&
              std::adjacent_find(stamps.begin(), stamps.end()) == stamps.end())
      << ::testing::PrintToString(stamps);
  EXPECT_GT(stamps.front(), 1u);
}

TEST_F(AgentModes, TheRelayWritesItsRequestAsOnePieceAndFallsBackToTheDaemon) {
  // The real daemon, ended with the test however the test ends.
  const fs::path folder = home_.path() / "daemon";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  const pty_daemon::DaemonProcess daemon(folder);
  auto taken = [&] {
    pty_daemon::DaemonClient client = pty_daemon::connect_daemon_client(folder);
    pty_daemon::write_request_line(client.link, pty_daemon::request::Take{"s1"});
    pty_daemon::Message reply;
    pty_daemon::recv_daemon_message(client, std::chrono::seconds(5), reply);
    std::vector<std::string> payloads;
    if (auto* events = std::get_if<pty_daemon::message::Events>(&reply)) {
      for (const auto& event : events->events)
        payloads.push_back(event.harness + " " + event.payload);
    }
    return payloads;
  };

  struct Case {
    std::string hub_answer;
    std::vector<std::string> at_daemon;
  };
  const std::vector<Case> cases = {
      {answer("HTTP/1.1 204 No Content"), {}},
      {answer("HTTP/1.1 200 OK", "{}"), {}},
      {answer("HTTP/1.1 401 Unauthorized"),
       {R"(Claude {"hook_event_name":"Stop","vesk_hook_order":N})"}},
      {"HTTP/1.1 ", {R"(Claude {"hook_event_name":"Stop","vesk_hook_order":N})"}},
      {"", {R"(Claude {"hook_event_name":"Stop","vesk_hook_order":N})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hub_answer);
    agents::testing::ScriptedHub fake(c.hub_answer);
    Env env = session_env(fake.server->port(), "t0k");
    env["VESK_PTY_DAEMON_DIR"] = folder.string();
    EXPECT_EQ(run_ide({"--agent-hook", "Claude"}, env, R"({"hook_event_name":"Stop"})"),
              (Outcome{0, "{}\n", ""}));
    ASSERT_EQ(fake.requests->size(), 1u);
    std::vector<uint64_t> stamps;
    const std::string request = stamps_as_n(fake.requests->front(), stamps);
    ASSERT_EQ(stamps.size(), 1u);
    const std::string body =
        R"({"sessionId":"s1","harness":"Claude","payload":{"hook_event_name":"Stop","vesk_hook_order":)" +
        std::to_string(stamps.front()) + "}}";
    EXPECT_EQ(request,
              stamps_as_n("POST /agent-hook HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                          "application/json\r\nX-Vesk-Token: t0k\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                          stamps));
    // The daemon gets the event with the stamp the hub was offered.
    std::vector<std::string> at_daemon;
    for (const std::string& event : taken()) at_daemon.push_back(stamps_as_n(event, stamps));
    EXPECT_EQ(at_daemon, c.at_daemon);
    EXPECT_EQ(std::adjacent_find(stamps.begin(), stamps.end(), std::not_equal_to<>()), stamps.end())
        << ::testing::PrintToString(stamps);
  }
  // No hub at all: straight to the daemon.
  Env env = session_env(0);
  env.erase("VESK_HOOK_PORT");
  env["VESK_PTY_DAEMON_DIR"] = folder.string();
  EXPECT_EQ(run_ide({"--agent-hook", "codex", "Stop"}, env, ""), (Outcome{0, "{}\n", ""}));
  std::vector<uint64_t> stamps;
  const std::vector<std::string> at_daemon = taken();
  ASSERT_EQ(at_daemon.size(), 1u);
  EXPECT_EQ(stamps_as_n(at_daemon.front(), stamps),
            R"(codex {"hook_event_name":"Stop","vesk_hook_order":N})");
}

TEST_F(AgentModes, TheGatePrintsTheHubsDecisionOrDenies) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string hub_answer;
    std::string printed;
    size_t requests;
  };
  const std::vector<Case> cases = {
      {"allow without reason",
       {"--agent-gate", "claude"},
       answer("HTTP/1.1 200 OK", R"({"allow":true})"),
       gate_line(true, ""),
       1},
      {"deny with reason",
       {"--agent-gate", "CLAUDE"},
       answer("HTTP/1.1 200 OK", R"({"allow":false,"reason":"x","more":1})"),
       gate_line(false, "x"),
       1},
      {"reason not text",
       {"--agent-gate", "claude"},
       answer("HTTP/1.1 200 OK", R"({"allow":true,"reason":5})"),
       gate_line(true, ""),
       1},
      {"allow as a string",
       {"--agent-gate", "claude"},
       answer("HTTP/1.1 200 OK", R"({"allow":"true"})"),
       kDenied,
       1},
      {"body not an object",
       {"--agent-gate", "claude"},
       answer("HTTP/1.1 200 OK", "[true]"),
       kDenied,
       1},
      {"over 16 KiB",
       {"--agent-gate", "claude"},
       answer("HTTP/1.1 200 OK", R"({"allow":true,"reason":")" + std::string(17'000, 'r') + "\"}"),
       kDenied,
       1},
      {"no blank line",
       {"--agent-gate", "claude"},
       "HTTP/1.1 200 OK\r\n{\"allow\":true}",
       kDenied,
       1},
      {"head not UTF-8",
       {"--agent-gate", "claude"},
       answer("HTTP/1.1 200 OK\xff", R"({"allow":true})"),
       gate_line(true, ""),
       1},
      {"body not UTF-8",
       {"--agent-gate", "claude"},
       answer("HTTP/1.1 200 OK", "{\"allow\":true,\"reason\":\"\xff\"}"),
       kDenied,
       1},
      {"no content", {"--agent-gate", "claude"}, answer("HTTP/1.1 204 No Content"), kDenied, 1},
      {"refused", {"--agent-gate", "claude"}, answer("HTTP/1.1 401 Unauthorized"), kDenied, 1},
      {"closed unanswered", {"--agent-gate", "claude"}, "", kDenied, 1},
      {"not claude",
       {"--agent-gate", "codex"},
       answer("HTTP/1.1 200 OK", R"({"allow":true})"),
       kDenied,
       0},
      {"no harness", {"--agent-gate"}, answer("HTTP/1.1 200 OK", R"({"allow":true})"), kDenied, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agents::testing::ScriptedHub fake(c.hub_answer);
    EXPECT_EQ(run_ide(c.args, session_env(fake.server->port()), R"({"tool_name":"Bash"})"),
              (Outcome{0, c.printed, ""}));
    EXPECT_EQ(fake.requests->size(), c.requests);
    if (c.name == "allow without reason") {
      const std::string body =
          R"({"sessionId":"s1","harness":"claude","payload":{"tool_name":"Bash"}})";
      EXPECT_EQ(fake.requests->front(),
                "POST /agent-gate HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Vesk-Token: tok\r\n"
                "Content-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
  }
  agents::testing::ScriptedHub fake(answer("HTTP/1.1 200 OK", R"({"allow":true})"));
  EXPECT_EQ(run_ide({"--agent-gate", "claude"}, session_env(fake.server->port()), "not json"),
            (Outcome{0, kDenied, ""}));
  EXPECT_TRUE(fake.requests->empty());

  // The real hub: no gate handler yet, then one.
  EXPECT_EQ(run_ide({"--agent-gate", "claude"}, hub_env(), "{}"), (Outcome{0, kDenied, ""}));
  hub_->set_gate_handler([](const std::string& session, const json::Value& payload) {
    return agents::GateDecision{payload.get("ok") != nullptr, "asked for " + session};
  });
  EXPECT_EQ(run_ide({"--agent-gate", "claude"}, hub_env(), R"({"ok":1})"),
            (Outcome{0, gate_line(true, "asked for s1"), ""}));
}

constexpr const char* kUsage =
    "usage: <vesk-executable> --cli list | <tool> [arguments as JSON, or - to read them from "
    "stdin] "
    "| help\n";

TEST_F(AgentModes, TheToolTransportPrintsResultsAndNamesEachFailure) {
  const std::string unreachable = "Could not reach Vesk. Check that the app is still open.\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::optional<std::string> hub_answer;  // none: no hub variables at all
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"usage", {"--cli"}, "", "", {0, kUsage, ""}},
      {"help", {"--cli", "help", "x"}, "", "", {0, kUsage, ""}},
      {"arguments not JSON", {"--cli", "t", "{"}, "", "", {2, "", ""}},
      {"stdin not UTF-8",
       {"--cli", "t", "-"},
       "\xff",
       "",
       {2, "", "could not read the arguments from stdin: stream did not contain valid UTF-8\n"}},
      {"no hub", {"--cli", "t"}, "", std::nullopt, {1, "", unreachable}},
      {"nobody listens", {"--cli", "t"}, "", "closed-port", {1, "", unreachable}},
      {"ok",
       {"--cli", "t", "-"},
       R"({"a":1})",
       answer("HTTP/1.1 200 OK",
              R"({"content":[{"type":"text","text":"one"},{"type":"audio"},{"type":"text"},)"
              R"({"text":"no type"},{"type":"text","text":"two"}]})"),
       {0, "one\n\ntwo\n", ""}},
      {"tool error",
       {"--cli", "t"},
       "",
       answer("HTTP/1.1 200 OK", R"({"isError":true,"content":[{"type":"text","text":"bad"}]})"),
       {1, "", "bad\n"}},
      {"isError not a boolean",
       {"--cli", "t"},
       "",
       answer("HTTP/1.1 200 OK", R"({"isError":1,"content":[{"type":"text","text":"ok"}]})"),
       {0, "ok\n", ""}},
      {"no content", {"--cli", "t"}, "", answer("HTTP/1.1 200 OK", "null"), {0, "", ""}},
      {"unreadable",
       {"--cli", "t"},
       "",
       answer("HTTP/1.1 200 OK", "{"),
       {1, "", "Vesk sent an unreadable answer.\n"}},
      {"forgotten",
       {"--cli", "t"},
       "",
       answer("HTTP/1.1 404 Not Found"),
       {1, "",
        "Vesk does not know this terminal any more. Start the agent from a Vesk terminal "
        "again.\n"}},
      {"stale token",
       {"--cli", "t"},
       "",
       answer("HTTP/1.1 401 Unauthorized"),
       {1, "",
        "Vesk refused this call: the terminal's token is stale. Restart the agent from Vesk.\n"}},
      {"busy",
       {"--cli", "t"},
       "",
       answer("HTTP/1.1 503 Service Unavailable"),
       {1, "", "The Vesk browser is not ready yet. Try again in a moment.\n"}},
      {"200 without reason",
       {"--cli", "t"},
       "",
       "HTTP/1.1 200\r\n\r\n{}",
       {1, "", "Vesk could not run the tool (HTTP/1.1 200).\n"}},
      {"other status",
       {"--cli", "t"},
       "",
       answer("HTTP/1.1 500 Internal Server Error"),
       {1, "", "Vesk could not run the tool (HTTP/1.1 500 Internal Server Error).\n"}},
      {"answer not UTF-8",
       {"--cli", "t"},
       "",
       answer("HTTP/1.1 200 OK", "{\"content\":[{\"type\":\"text\",\"text\":\"\xff\"}]}"),
       {1, "", "Vesk did not answer in time.\n"}},
      {"status line not UTF-8",
       {"--cli", "t"},
       "",
       answer("HTTP/1.1 500 Bad\xff"),
       {1, "", "Vesk did not answer in time.\n"}},
      {"no blank line",
       {"--cli", "t"},
       "",
       "HTTP/1.1 200 OK\r\n{}",
       {1, "", "Vesk sent an unreadable answer.\n"}},
      {"closed unanswered", {"--cli", "t"}, "", "", {1, "", "Vesk could not run the tool ().\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agents::testing::ScriptedHub fake(c.hub_answer.value_or(""));
    Env env = session_env(fake.server->port());
    if (!c.hub_answer) env.erase("VESK_HOOK_PORT");
    if (c.hub_answer == "closed-port") {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
      env["VESK_HOOK_PORT"] = std::to_string(ntohs(address.sin_port));  // bound, not listening
      const Outcome outcome = run_ide(c.args, env, c.input);
      close(fd);
      EXPECT_EQ(outcome, c.outcome);
      continue;
    }
    const Outcome outcome = run_ide(c.args, env, c.input);
    if (c.name == "arguments not JSON") {
      EXPECT_EQ(outcome.code, 2);
      EXPECT_TRUE(outcome.err.starts_with("the arguments are not JSON: ")) << outcome.err;
      EXPECT_TRUE(fake.requests->empty());
      continue;
    }
    EXPECT_EQ(outcome, c.outcome);
    if (c.name == "ok") {
      const std::string body = R"({"sessionId":"s1","agent":null,"tool":"t","arguments":{"a":1}})";
      ASSERT_EQ(fake.requests->size(), 1u);
      EXPECT_EQ(fake.requests->front(),
                "POST /agent-tool HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                "X-Vesk-Token: tok\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
  }
  // Without a session nothing is sent, whatever the tool, and every tool gets the same text.
  agents::testing::ScriptedHub fake(answer("HTTP/1.1 200 OK", "{}"));
  Env env = session_env(fake.server->port());
  env.erase("VESK_SESSION_ID");
  EXPECT_EQ(run_ide({"--cli", "vesk_ask", "{}"}, env),
            (Outcome{1, "",
                     "The Vesk browser is only available to agents started from a terminal inside "
                     "Vesk. Start this agent from a Vesk terminal and try again.\n"}));
  EXPECT_EQ(run_ide({"--cli", "browser_snapshot", "{}"}, env),
            (Outcome{1, "",
                     "The Vesk browser is only available to agents started from a terminal inside "
                     "Vesk. Start this agent from a Vesk terminal and try again.\n"}));
  EXPECT_TRUE(fake.requests->empty());
}

TEST_F(AgentModes, TheToolTransportCarriesCallsThroughTheRealHub) {
  EXPECT_EQ(run_ide({"--cli", "t"}, hub_env()),
            (Outcome{1, "", "The Vesk browser is not ready yet. Try again in a moment.\n"}));
  hub_->set_tool_handler([](const std::string& session, const std::string& agent,
                            const std::string& tool, const json::Value& arguments) {
    return json::Value(json::Object{
        {"content", json::Array{json::Object{{"type", "text"},
                                             {"text", session + "|" + agent + "|" + tool + "|" +
                                                          json::to_string(arguments)}}}}});
  });
  EXPECT_EQ(run_ide({"--cli", "vesk_list"}, hub_env()), (Outcome{0, "s1||vesk_list|{}\n", ""}));
  Env other = hub_env();
  other["VESK_SESSION_ID"] = "gone";
  EXPECT_EQ(
      run_ide({"--cli", "t"}, other).err,
      "Vesk does not know this terminal any more. Start the agent from a Vesk terminal again.\n");
  other = hub_env();
  other["VESK_HOOK_TOKEN"] = "stale";
  EXPECT_EQ(run_ide({"--cli", "t"}, other).code, 1);
}

TEST_F(AgentModes, ImagesAreSavedPrivatelyInTheTemporaryFolder) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  const std::string result =
      R"({"content":[{"type":"image","data":")" + core::text::encode_base64(png) +
      R"(","mimeType":"image/webp"},{"type":"image","mimeType":"image/png"},)"
      R"({"type":"image","data":"a=b="},{"type":"text","text":"after"}]})";
  agents::testing::ScriptedHub fake(answer("HTTP/1.1 200 OK", result));
  Env env = session_env(fake.server->port());
  env["TMPDIR"] = (home_.path() / "tmp").string();
  const Outcome outcome = run_ide({"--cli", "browser_screenshot"}, env);
  EXPECT_EQ(outcome.code, 1);
  const fs::path folder = home_.path() / "tmp" / "vesk-images";
  const std::string prefix = "image saved: " + folder.string() + "/";
  ASSERT_TRUE(outcome.out.starts_with(prefix)) << outcome.out;
  const std::string name = outcome.out.substr(prefix.size(), 36 + 5);
  EXPECT_TRUE(name.ends_with(".webp")) << name;
  EXPECT_EQ(outcome.out, prefix + name + "\nafter\n");
  EXPECT_EQ(
      outcome.err,
      "an image came without its data\ncould not decode an image: Invalid symbol 61, offset 1.\n");
  EXPECT_EQ(vesk::testing::read_file(folder / name), png);
  struct stat file_info {
  }, folder_info{};
  ASSERT_EQ(stat((folder / name).c_str(), &file_info), 0);
  ASSERT_EQ(stat(folder.c_str(), &folder_info), 0);
  EXPECT_EQ(file_info.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_info.st_mode & 0777, 0700u);
}

// A listener of another user on the hub's port (as after Vesk closed and someone took the port):
// the relay falls back, the gate denies, the transport cannot reach Vesk, and it gets no byte.
TEST_F(AgentModes, AListenerOfAnotherUserReceivesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here: the child listens as nobody and reports each connection's bytes.
    close(report[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    // Set after the change of user, which clears it: the listener ends with the test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      _exit(1);
    }
    const uint16_t port = ntohs(address.sin_port);
    if (write(report[1], &port, sizeof port) != sizeof port) _exit(1);
    for (;;) {
      const int connection = accept(fd, nullptr, nullptr);
      if (connection < 0) continue;
      uint32_t total = 0;
      char buffer[4096];
      for (ssize_t n; (n = read(connection, buffer, sizeof buffer)) > 0;)
        total += static_cast<uint32_t>(n);
      close(connection);
      if (write(report[1], &total, sizeof total) != sizeof total) _exit(1);
    }
  }
  vesk::testing::EndsWithScope listener(child);
  close(report[1]);
  uint16_t port = 0;
  ASSERT_EQ(read(report[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));

  const Env env = session_env(port);
  EXPECT_EQ(run_ide({"--agent-hook", "claude"}, env, "{}"), (Outcome{0, "{}\n", ""}));
  EXPECT_EQ(run_ide({"--agent-gate", "claude"}, env, "{}"), (Outcome{0, kDenied, ""}));
  EXPECT_EQ(run_ide({"--cli", "t"}, env),
            (Outcome{1, "", "Could not reach Vesk. Check that the app is still open.\n"}));
  // The listener reports a connection once it has read it to its end, which may come after the
  // run returned: wait for the three reports before ending it, then count any further ones.
  uint32_t total = 0;
  int connections = 0;
  auto next_report = [&] {
    return read(report[0], &total, sizeof total) == static_cast<ssize_t>(sizeof total);
  };
  for (pollfd ready{report[0], POLLIN, 0};
       connections < 3 && poll(&ready, 1, 30'000) == 1 && next_report();) {
    ++connections;
    EXPECT_EQ(total, 0u);
  }
  listener.end();
  while (next_report()) {
    ++connections;
    EXPECT_EQ(total, 0u);
  }
  EXPECT_EQ(connections, 3);
  close(report[0]);
}

}  // namespace
}  // namespace vesk::desktop::app
