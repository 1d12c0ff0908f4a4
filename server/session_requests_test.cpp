// vesk-server's agent requests: prompt files and agent hooks, and terminals in the host's
// terminal daemon.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "pty_daemon/client.hpp"
#include "server/session_test_support.hpp"
#include "testing/child_processes.hpp"
#include "testing/git_repo.hpp"
#include "testing/server_client.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
using testing::ServerClient;
using testing::ServerHome;
using namespace session_test;

const fs::path kProgram = VESK_SERVER_PROGRAM;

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
  // A prompts folder open to others is refused, never repaired.
  fs::permissions(prompts, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
  EXPECT_EQ(failure_of(server.call(rpc::request::PreparePrompt{"p"})),
            (rpc::RpcFailure{rpc::RpcFailureKind::Internal,
                             "the server state directory must be private"}));
  EXPECT_EQ(fs::status(prompts).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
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
  EXPECT_NE(
      env.find("VESK_HOOK_TOKEN=" + testing::read_file(home.state_dir() / "hub.token") + "\n"),
      std::string::npos);
  EXPECT_NE(env.find("VESK_HOOK_SOCKET=" + (home.state_dir() / "hub.sock").string() + "\n"),
            std::string::npos);

  EXPECT_EQ(value_of(server.call(rpc::request::TerminalKill{"s1"})), core::json::Value());
  EXPECT_EQ(value_of(server.call(rpc::request::TerminalKill{"unknown"})), core::json::Value());
  pty_daemon::DaemonClient client = pty_daemon::connect_daemon_client(daemon);
  pty_daemon::write_request_line(client.link, pty_daemon::Request(pty_daemon::request::Shutdown{}));
}

// A daemon folder too long for a socket address puts its socket in /tmp/vesk-<uid> when there is
// no XDG_RUNTIME_DIR; that folder made first by another user is the reason the terminal is refused.
TEST(ServerRequests, ASocketFolderOfAnotherUserIsTheReasonANewTerminalIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  uid_t uid = 40000 + static_cast<uid_t>(::getpid() % 20000);
  while (fs::exists("/tmp/vesk-" + std::to_string(uid))) ++uid;
  const fs::path squatted = "/tmp/vesk-" + std::to_string(uid);
  ASSERT_EQ(::mkdir(squatted.c_str(), 0700), 0);  // root's
  const struct Removed {
    fs::path path;
    ~Removed() { ::rmdir(path.c_str()); }
  } removed{squatted};
  testing::TempDir base;
  const fs::path long_home = base.path() / std::string(100, 'h');
  fs::create_directories(long_home);
  ServerHome home(long_home);
  for (const fs::path& top : {base.path(), home.state_dir().parent_path()}) {
    ASSERT_EQ(::chown(top.c_str(), uid, uid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
    }
  }
  const std::string as_user = std::to_string(uid);
  ServerClient server(
      "/usr/bin/setpriv", home,
      {"--reuid=" + as_user, "--regid=" + as_user, "--clear-groups", kProgram.string(), "--stdio"});
  server.handshake();
  const fs::path daemon = long_home / ".vesk-server" / "daemon" / "pty-v1";
  EXPECT_EQ(failure_of(server.call(
                rpc::request::TerminalCreate{"s1", long_home.string(), "/bin/sh", {}, {}, 80, 24})),
            (rpc::RpcFailure{rpc::RpcFailureKind::Internal,
                             "invalid terminal daemon socket path " +
                                 (daemon / "link.sock").string() + ": the folder " +
                                 squatted.string() + " is not a folder of this user's alone"}));
  EXPECT_FALSE(fs::exists(daemon / "address"));
}

TEST(ServerRequests, AnIdleDaemonOfAnotherReleaseIsReplaced) {
  // The version file names this server's release with surrounding white space ignored.
  const struct {
    const char* name;
    std::optional<std::string> version;  // written over the other daemon's own
    bool replaced;
  } cases[] = {
      {"another release", std::nullopt, true},
      {"this release and a line feed", "0.9.13+stream-backpressure\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerHome home;
    const fs::path daemon = home.home() / ".vesk-server" / "daemon" / "pty-v1";
    fs::create_directories(daemon);
    for (fs::path folder = daemon; folder != home.home(); folder = folder.parent_path()) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    const pid_t other = ::fork();
    if (other == 0) {
      ::setsid();
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::execl(VESK_PTY_DAEMON_HOST, VESK_PTY_DAEMON_HOST, daemon.c_str(), "60000", nullptr);
      _exit(127);
    }
    testing::EndsWithScope other_end(other);
    while (!fs::exists(daemon / "address")) {
      ASSERT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "the other daemon did not start";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(testing::read_file(daemon / "version"), "0.9.13+stream-backpressure");
    if (c.version) testing::write_file(daemon / "version", *c.version);

    ServerClient server(kProgram, home);
    server.handshake();
    const rpc::request::TerminalCreate create{
        "s1", home.home().string(), "/bin/sh", {"-c", "sleep 30"}, {}, 80, 24};
    value_of(server.call(create));
    if (c.replaced) {
      other_end.wait();  // told to shut down
      EXPECT_EQ(testing::read_file(daemon / "version"), "0.9.13+stream-backpressure");
    } else {
      EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "the daemon was replaced";
    }
    EXPECT_EQ(json_text(value_of(server.call(rpc::request::TerminalList{}))), R"(["s1"])");
    value_of(server.call(rpc::request::TerminalKill{"s1"}));
    pty_daemon::DaemonClient client = pty_daemon::connect_daemon_client(daemon);
    pty_daemon::write_request_line(client.link,
                                   pty_daemon::Request(pty_daemon::request::Shutdown{}));
  }
}

}  // namespace
}  // namespace vesk::server
