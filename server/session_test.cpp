// vesk-server's session as the desktop sees it: the built program on pipes, with a private HOME
// and journal folder, real repositories and fake agent programs on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "core/agents/commit_message_draft.hpp"
#include "pty_daemon/client.hpp"
#include "server/stdio_session.hpp"
#include "testing/git_repo.hpp"
#include "testing/server_client.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace msg = rpc::message;
namespace op = rpc::operation;
using testing::ServerClient;
using testing::ServerHome;

const fs::path kProgram = VESK_SERVER_PROGRAM;

rpc::Frame hello_frame(uint32_t version = rpc::kProtocolVersion,
                       std::optional<core::json::Uuid> journal = {}) {
  return rpc::Frame{0, 0, 0, msg::Hello{version, journal}};
}

const rpc::Message::variant& body_of(const rpc::Frame& frame) {
  return static_cast<const rpc::Message::variant&>(frame.body);
}

rpc::RpcFailure failure_of(const rpc::ResponseResult& reply) {
  const auto& alt = static_cast<const rpc::ResponseResult::variant&>(reply);
  if (!std::holds_alternative<rpc::RpcFailure>(alt)) {
    ADD_FAILURE() << "expected a failure, got " << core::json::to_string(reply);
    return {};
  }
  return std::get<rpc::RpcFailure>(alt);
}

core::json::Value value_of(const rpc::ResponseResult& reply) {
  const auto& alt = static_cast<const rpc::ResponseResult::variant&>(reply);
  if (!std::holds_alternative<core::json::Value>(alt)) {
    ADD_FAILURE() << "expected a value, got " << core::json::to_string(reply);
    return {};
  }
  return std::get<core::json::Value>(alt);
}

std::string json_text(const core::json::Value& value) {
  return core::json::to_string(value);
}

size_t journal_entries(const ServerHome& home) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(home.state_dir())) {
    const fs::path name = entry.path().filename();
    if (name != "journal-id" && name != "hub.token" && name != "hub.sock") ++count;
  }
  return count;
}

// ----- modes
// ---------------------------------------------------------------------------------------

TEST(ServerModes, ArgumentsPickTheModeAndItsExit) {
  const std::string usage =
      "usage: vesk-server --version | --stdio [host-id] | --cli <tool> | --pty-daemon <dir> "
      "(Linux)\n";
  struct Row {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  const std::vector<Row> rows = {
      {{"--version"}, 0, "vesk-server 0.9.13\n", ""},
      {{"--version", "--cli"}, 1, "", usage},
      {{}, 1, "", usage},
      {{"--help"}, 1, "", usage},
      {{"--stdio", "a", "b"}, 1, "", usage},
      {{"--pty-daemon"}, 1, "", usage},
      {{"--pty-daemon", "a", "b"}, 1, "", usage},
      {{"--stdio"}, 1, "", "invalid remote frame\n"},  // input closed before the first frame
      {{"--agent-hook", "claude", "Stop"}, 0, "{}\n", ""},
  };
  ServerHome home;
  for (const Row& row : rows) {
    ServerClient server(kProgram, home, row.args);
    server.close_input();
    EXPECT_EQ(server.read_rest(), row.out) << row.args.size();
    EXPECT_EQ(server.wait(), row.code);
    EXPECT_EQ(server.stderr_text(), row.err);
  }
}

TEST(ServerModes, HostIdNamesOneHubFolderInAnyForm) {
  ServerHome home;
  for (const char* id : {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E5504410B1426F9247BB680E5FE0C8",
                         "{67e55044-10b1-426f-9247-bb680e5fe0c8}"}) {
    ServerClient server(kProgram, home, {"--stdio", id});
    server.handshake();
    server.close_input();
    EXPECT_EQ(server.wait(), 0) << server.stderr_text();
  }
  const fs::path hub = home.home() / ".vesk-server" / "h-67e5504410b1426f9247bb680e5fe0c8";
  ASSERT_TRUE(fs::is_directory(hub));
  EXPECT_EQ(fs::status(hub).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(home.home() / ".vesk-server"), fs::directory_iterator()),
      1);

  ServerClient bad(kProgram, home, {"--stdio", "not-a-uuid"});
  bad.handshake();  // the hello names the journal first
  EXPECT_EQ(bad.wait(), 1);
  EXPECT_EQ(bad.stderr_text(), "invalid remote frame\n");
}

// ----- handshake, sequence numbers, channel 0
// -------------------------------------------------------

std::string length_prefix(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xff),
          static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff)};
}

TEST(ServerSession, ProtocolViolationsEndTheSession) {
  struct Row {
    const char* name;
    bool handshake;  // a correct handshake first
    std::function<void(ServerClient&)> act;
    std::string error;
    bool hello_null_reply = false;  // a wrong first frame still gets hello {5, null}
  };
  const std::string invalid = "invalid remote frame\n";
  const std::vector<Row> rows = {
      {"ping as first frame", false,
       [](ServerClient& s) {
         s.send_frame({0, 0, 0, msg::Ping{}});
       },
       invalid, true},
      {"hello of version 4", false, [](ServerClient& s) { s.send_frame(hello_frame(4)); },
       "remote protocol version 4 is incompatible with 5\n", true},
      {"hello on channel 3", false,
       [](ServerClient& s) {
         s.send_frame({3, 0, 0, msg::Hello{5, {}}});
       },
       invalid, true},
      {"hello naming a journal", false,
       [](ServerClient& s) { s.send_frame(hello_frame(5, core::json::Uuid::v4())); }, invalid},
      {"seq 3 after 1", true,
       [](ServerClient& s) {
         s.send(0, msg::Ping{});
         s.read();
         s.send_frame({0, 3, 1, msg::Ping{}});
       },
       invalid},
      {"ack beyond what was sent", true,
       [](ServerClient& s) {
         s.send_frame({0, 1, 5, msg::Ping{}});
       },
       invalid},
      {"ack going back", true,
       [](ServerClient& s) {
         s.send(0, msg::Ping{});
         s.read();
         s.send(0, msg::Ping{});  // ack 1
         s.read();
         s.send_frame({0, 3, 0, msg::Ping{}});
       },
       invalid},
      {"ping on channel 5", true, [](ServerClient& s) { s.send(5, msg::Ping{}); }, invalid},
      {"request on channel 0", true,
       [](ServerClient& s) {
         s.send(0, msg::Request{core::json::Uuid::v4(), rpc::request::TerminalList{}});
       },
       invalid},
      {"hello after the handshake", true, [](ServerClient& s) { s.send(0, msg::Hello{}); },
       invalid},
      {"streamFailed from the desktop", true,
       [](ServerClient& s) { s.send(4, msg::StreamFailed{}); }, invalid},
      {"a response from the desktop", true,
       [](ServerClient& s) { s.send(4, rpc::ResponseResult(core::json::Value())); }, invalid},
      {"length 0", true, [](ServerClient& s) { s.send_bytes(length_prefix(0)); },
       "remote frame exceeds its size limit\n"},
      {"length 33554433", true, [](ServerClient& s) { s.send_bytes(length_prefix(33'554'433)); },
       "remote frame exceeds its size limit\n"},
      {"input ends inside a frame", true,
       [](ServerClient& s) {
         s.send_bytes(length_prefix(40) + "{\"channel\"");
         s.close_input();
       },
       "remote stream: failed to fill whole buffer\n"},
      {"a payload that is not a frame", true,
       [](ServerClient& s) { s.send_bytes(length_prefix(2) + "[]"); }, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ServerHome home;
    ServerClient server(kProgram, home);
    if (row.handshake) server.handshake();
    row.act(server);
    if (row.hello_null_reply) {
      std::optional<rpc::Frame> reply = server.read();
      ASSERT_TRUE(reply);
      EXPECT_EQ(*reply, hello_frame());
    }
    server.close_input();
    server.read_rest();
    EXPECT_EQ(server.wait(), 1);
    if (row.error.empty()) {
      EXPECT_TRUE(server.stderr_text().starts_with("remote frame: ")) << server.stderr_text();
    } else {
      EXPECT_EQ(server.stderr_text(), row.error);
    }
  }
}

TEST(ServerSession, PingsStreamInputAndCleanEnd) {
  ServerHome home;
  ServerClient server(kProgram, home);
  server.handshake();
  server.send(7, msg::TerminalWrite{"dropped"});  // a channel never opened
  server.send(0, msg::Ping{});
  std::optional<rpc::Frame> pong = server.read();
  ASSERT_TRUE(pong);
  EXPECT_EQ(*pong, (rpc::Frame{0, 1, 2, msg::Pong{}}));
  server.send_frame({0, 3, 1, msg::Ping{}});  // the same ack again is accepted
  ASSERT_TRUE(server.read());
  server.close_input();
  EXPECT_EQ(server.wait(), 0) << server.stderr_text();
}

// ----- admission
// ----------------------------------------------------------------------------------

// A `claude` that drafts only once the test releases it; it notes each start.
struct HeldClaude {
  explicit HeldClaude(const ServerHome& home) : marks(home.bin() / "marks") {
    fs::create_directories(marks);
    home.add_program("claude", "#!/bin/sh\ncat >/dev/null\ntouch '" + marks.string() +
                                   "/started.'$$\nwhile [ ! -e '" + marks.string() +
                                   "/release' ]; do sleep 0.05; done\n"
                                   "printf 'Drafted subject\\n\\nBody\\n'\n");
  }
  ~HeldClaude() { release(); }
  void release() const { testing::write_file(marks / "release", ""); }
  size_t started() const {
    size_t count = 0;
    for (const auto& e : fs::directory_iterator(marks)) {
      count += e.path().filename().string().starts_with("started.");
    }
    return count;
  }
  fs::path marks;
};

rpc::Request draft_request(const fs::path& root) {
  return rpc::request::Worktree{testing::remote_checkout_of(root),
                                op::DraftCommit{core::agents::CommitMessageAgent::Claude, "plain"}};
}

TEST(ServerAdmission, EightRunAndTheNinthIsRefusedAtOnce) {
  testing::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  ServerHome home(repo.temp().path());
  HeldClaude claude(home);
  ServerClient server(kProgram, home);
  server.handshake();
  for (uint32_t channel = 1; channel <= 9; ++channel) {
    server.send(channel, msg::Request{core::json::Uuid::v4(), draft_request(repo.root())});
  }
  std::optional<rpc::Frame> first = server.read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->channel, 9u);
  EXPECT_EQ(body_of(*first), rpc::Message::variant(rpc::ResponseResult(rpc::RpcFailure{
                                 rpc::RpcFailureKind::Internal, kTooManyRequestsText})));
  claude.release();
  std::set<uint32_t> answered;
  for (int i = 0; i < 8; ++i) {
    std::optional<rpc::Frame> reply = server.read();
    ASSERT_TRUE(reply);
    answered.insert(reply->channel);
    const auto& result = std::get<rpc::ResponseResult>(body_of(*reply));
    EXPECT_EQ(core::json::from_value<core::agents::DraftedMessage>(value_of(result)).summary,
              "Drafted subject");
  }
  EXPECT_EQ(answered.size(), 8u);
  EXPECT_EQ(claude.started(), 8u);
}

TEST(ServerAdmission, SixteenUnacknowledgedRepliesHoldNewRequests) {
  testing::GitRepo repo;
  ServerHome home(repo.temp().path());
  ServerClient server(kProgram, home);
  server.handshake();
  server.hold_acks();
  const rpc::Request stage_nothing = rpc::request::Worktree{testing::remote_checkout_of(repo.root()), op::Stage{}};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(value_of(server.call(stage_nothing)), core::json::Value());
  }
  EXPECT_EQ(journal_entries(home), 32u);
  const rpc::Request status = rpc::request::Worktree{testing::remote_checkout_of(repo.root()), op::Status{}};
  EXPECT_EQ(failure_of(server.call(status)).message, kTooManyRequestsText);
  server.release_acks();
  server.acknowledge();
  EXPECT_EQ(journal_entries(home), 0u);
  value_of(server.call(status));
  EXPECT_EQ(journal_entries(home), 0u);  // a read-only request leaves no journal files
}

TEST(ServerAdmission, RequestsRunningAtTheEndOfInputStillAnswer) {
  testing::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  ServerHome home(repo.temp().path());
  HeldClaude claude(home);
  ServerClient server(kProgram, home);
  server.handshake();
  server.send(1, msg::Request{core::json::Uuid::v4(), draft_request(repo.root())});
  server.send(1, msg::StreamAbort{});  // does not stop a request
  while (claude.started() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  server.close_input();
  claude.release();
  std::optional<rpc::Frame> reply = server.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->channel, 1u);
  EXPECT_TRUE(
      std::holds_alternative<core::json::Value>(static_cast<const rpc::ResponseResult::variant&>(
          std::get<rpc::ResponseResult>(body_of(*reply)))));
  EXPECT_EQ(server.wait(), 0) << server.stderr_text();
}

// ----- agent requests ---------------------------------------------------------------------------

TEST(ServerRequests, PromptFilesAndAgentHooks) {
  ServerHome home;
  ServerClient server(kProgram, home);
  server.handshake();
  const fs::path prompts = home.home() / ".vesk-server" / "daemon" / "pty-v1" / "prompts";
  fs::create_directories(prompts);
  fs::permissions(prompts, fs::perms::owner_all, fs::perm_options::replace);
  testing::write_file(prompts / "prompt-old.md", "old");
  const time_t day_ago = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() -
                                                              std::chrono::hours(24));
  struct utimbuf times {
    day_ago, day_ago
  };
  ASSERT_EQ(::utime((prompts / "prompt-old.md").c_str(), &times), 0);

  const std::string text(500'000, 'p');
  const core::json::Value answer = value_of(server.call(rpc::request::PreparePrompt{text}));
  const fs::path file = answer.as_object().find("path")->as_string();
  EXPECT_EQ(file.parent_path(), prompts);
  EXPECT_TRUE(file.filename().string().starts_with("prompt-"));
  EXPECT_EQ(testing::read_file(file), text);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(answer.as_object().find("shell")->as_string(), "/bin/sh");
  EXPECT_FALSE(fs::exists(prompts / "prompt-old.md"));

  EXPECT_EQ(failure_of(server.call(rpc::request::PreparePrompt{text + "p"})),
            (rpc::RpcFailure{rpc::RpcFailureKind::Internal, "the prompt is too long"}));
  EXPECT_EQ(failure_of(server.call(rpc::request::EnsureAgent{})),
            (rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused,
                             "claude is not installed on the selected SSH host."}));
}

TEST(ServerRequests, TerminalsInTheHostDaemon) {
  ServerHome home;
  ServerClient server(kProgram, home);
  server.handshake();
  const fs::path daemon = home.home() / ".vesk-server" / "daemon" / "pty-v1";
  EXPECT_EQ(
      failure_of(server.call(rpc::request::TerminalCreate{"s", "/", "", {}, {}, 80, 0})),
      (rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused, "Terminal size must be above zero."}));
  // Without a daemon: nothing listed, nothing to kill, and none started.
  EXPECT_EQ(json_text(value_of(server.call(rpc::request::TerminalList{}))), "[]");
  EXPECT_EQ(value_of(server.call(rpc::request::TerminalKill{"s1"})), core::json::Value());
  EXPECT_FALSE(fs::exists(daemon / "address"));

  const fs::path env_file = home.home() / "env.txt";
  const rpc::request::TerminalCreate create{
      "s1",
      home.home().string(),
      "/bin/sh",
      {"-c", "env > '" + env_file.string() + "'; sleep 30"},
      {{"FOO", "bar"}, {"VESK_SESSION_ID", "from-the-desktop"}},
      80,
      24};
  const core::json::Value created = value_of(server.call(create));
  EXPECT_TRUE(created.as_object().find("pid")->is_number()) << json_text(created);
  EXPECT_EQ(json_text(value_of(server.call(create))), R"({"pid":null})");
  EXPECT_EQ(json_text(value_of(server.call(rpc::request::TerminalList{}))), R"(["s1"])");
  while (!fs::exists(env_file) || testing::read_file(env_file).find("FOO=") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string env = testing::read_file(env_file);
  EXPECT_NE(env.find("FOO=bar\n"), std::string::npos);
  EXPECT_NE(env.find("VESK_PTY_DAEMON_DIR=" + daemon.string() + "\n"), std::string::npos);
  // The session's hub runs in the journal folder: the server's own hub variables, never the
  // desktop's.
  EXPECT_NE(env.find("VESK_SESSION_ID=s1\n"), std::string::npos);
  EXPECT_EQ(env.find("from-the-desktop"), std::string::npos);
  EXPECT_NE(env.find("VESK_HOOK_TOKEN=" + testing::read_file(home.state_dir() / "hub.token") + "\n"),
            std::string::npos);
  EXPECT_NE(env.find("VESK_HOOK_SOCKET=" + (home.state_dir() / "hub.sock").string() + "\n"),
            std::string::npos);

  EXPECT_EQ(value_of(server.call(rpc::request::TerminalKill{"s1"})), core::json::Value());
  EXPECT_EQ(value_of(server.call(rpc::request::TerminalKill{"unknown"})), core::json::Value());
  pty_daemon::DaemonClient client = pty_daemon::connect_daemon_client(daemon);
  pty_daemon::write_request_line(client.link, pty_daemon::Request(pty_daemon::request::Shutdown{}));
}

TEST(ServerRequests, AnIdleDaemonOfAnotherReleaseIsReplaced) {
  ServerHome home;
  const fs::path daemon = home.home() / ".vesk-server" / "daemon" / "pty-v1";
  fs::create_directories(daemon);
  for (fs::path folder = daemon; folder != home.home(); folder = folder.parent_path()) {
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  const pid_t other = ::fork();
  if (other == 0) {
    ::setsid();
    ::execl(VESK_PTY_DAEMON_HOST, VESK_PTY_DAEMON_HOST, daemon.c_str(), "60000", nullptr);
    _exit(127);
  }
  while (!fs::exists(daemon / "address")) {
    ASSERT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "the other daemon did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(testing::read_file(daemon / "version"), "0.9.13+stream-backpressure");

  ServerClient server(kProgram, home);
  server.handshake();
  const rpc::request::TerminalCreate create{
      "s1", home.home().string(), "/bin/sh", {"-c", "sleep 30"}, {}, 80, 24};
  value_of(server.call(create));
  ::waitpid(other, nullptr, 0);  // told to shut down
  EXPECT_EQ(testing::read_file(daemon / "version"), "0.9.13+stream-backpressure");
  EXPECT_EQ(json_text(value_of(server.call(rpc::request::TerminalList{}))), R"(["s1"])");
  value_of(server.call(rpc::request::TerminalKill{"s1"}));
  pty_daemon::DaemonClient client = pty_daemon::connect_daemon_client(daemon);
  pty_daemon::write_request_line(client.link, pty_daemon::Request(pty_daemon::request::Shutdown{}));
}

// ----- journal
// ------------------------------------------------------------------------------------

TEST(ServerJournal, OneIdRunsOnceAndIsNotReusedForOtherArguments) {
  testing::GitRepo repo;
  ServerHome home(repo.temp().path());
  ServerClient server(kProgram, home);
  server.handshake();
  server.hold_acks();
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  const auto commits = [&] { return repo.git({"rev-list", "--count", "HEAD"}); };
  const std::string before = commits();
  const core::json::Uuid id = core::json::Uuid::v4();
  auto commit = [&](std::string summary) {
    return rpc::Request(rpc::request::Worktree{testing::remote_checkout_of(repo.root()),
                                               op::Commit{std::move(summary), "", false, false}});
  };
  const rpc::ResponseResult first = server.call(commit("Add a"), id);
  EXPECT_EQ(value_of(first), core::json::Value());
  repo.write("b.txt", "b\n");
  repo.git({"add", "b.txt"});
  EXPECT_EQ(server.call(commit("Add a"), id), first);
  EXPECT_EQ(std::stoi(commits()), std::stoi(before) + 1);
  EXPECT_EQ(failure_of(server.call(commit("Other"), id)).message,
            "The remote request ID was reused for different arguments.");

  // A failing request is recorded and replayed like a success.
  const core::json::Uuid failing = core::json::Uuid::v4();
  const rpc::ResponseResult refused = server.call(commit(""), failing);
  EXPECT_EQ(failure_of(refused).kind, rpc::RpcFailureKind::InvalidCommit);
  EXPECT_EQ(server.call(commit(""), failing), refused);
}

TEST(ServerJournal, AKilledServerLeavesTheOutcomeUnknown) {
  testing::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  ServerHome home(repo.temp().path());
  HeldClaude claude(home);
  const core::json::Uuid id = core::json::Uuid::v4();
  {
    ServerClient server(kProgram, home);
    server.handshake();
    server.send(1, msg::Request{id, draft_request(repo.root())});
    while (claude.started() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.kill_hard();
  }
  claude.release();
  ServerClient again(kProgram, home);
  again.handshake();
  EXPECT_EQ(failure_of(again.call(draft_request(repo.root()), id)).message,
            "The server cannot identify the outcome of an earlier attempt. Refresh the remote "
            "worktree before retrying.");
}

TEST(ServerJournal, SweepIdentityAndPrivacy) {
  ServerHome home;
  const fs::path old_entry = home.state_dir() / "0123.request";
  const fs::path young_entry = home.state_dir() / "4567.request";
  testing::write_file(old_entry, "x");
  testing::write_file(young_entry, "x");
  const auto set_age = [](const fs::path& path, std::chrono::hours age) {
    const time_t when =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - age);
    struct utimbuf times {
      when, when
    };
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  };
  set_age(old_entry, std::chrono::hours(25));
  set_age(young_entry, std::chrono::hours(23));

  core::json::Uuid first_id;
  {
    ServerClient server(kProgram, home);
    first_id = server.handshake();
  }
  EXPECT_FALSE(fs::exists(old_entry));
  EXPECT_TRUE(fs::exists(young_entry));
  {
    ServerClient server(kProgram, home);
    EXPECT_EQ(server.handshake(), first_id);
  }
  fs::remove(home.state_dir() / "journal-id");
  {
    ServerClient server(kProgram, home);
    EXPECT_NE(server.handshake(), first_id);
  }

  fs::permissions(home.state_dir(), fs::perms(0755), fs::perm_options::replace);
  ServerClient refused(kProgram, home);
  refused.send_frame(hello_frame());
  refused.close_input();
  EXPECT_EQ(refused.read_rest(), "");
  EXPECT_EQ(refused.wait(), 1);
  EXPECT_EQ(refused.stderr_text(), "remote stream: the RPC journal must be private\n");
}

}  // namespace
}  // namespace vesk::server
