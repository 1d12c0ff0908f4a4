// vesk-server as the desktop reaches it: started by a real ssh client through a real sshd on
// 127.0.0.1, speaking frames over the SSH session's standard streams, its terminals in the host
// daemon it starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "pty_daemon/client.hpp"
#include "testing/git_repo.hpp"
#include "testing/loopback_sshd.hpp"
#include "testing/server_client.hpp"
#include "testing/server_streams.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;

const fs::path kProgram = VESK_SERVER_PROGRAM;
// The desktop's host ID: its hook hub folder on the host.
const std::string kHostId = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string single_quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// Stops the host daemon a session started: it outlives the SSH session by design.
struct DaemonStop {
  fs::path folder;
  ~DaemonStop() {
    if (!fs::exists(folder / "address")) return;
    try {
      pty_daemon::DaemonClient client = pty_daemon::connect_daemon_client(folder);
      pty_daemon::write_request_line(client.link, pty_daemon::request::Shutdown{});
    } catch (const std::exception&) {
    }
  }
};

TEST(ServerOverSsh, HelloInspectStatusAndATerminalThroughALoopbackSshd) {
  std::string why;
  const std::unique_ptr<testing::LoopbackSshd> sshd = testing::LoopbackSshd::start(&why);
  if (!sshd) GTEST_SKIP() << why;
  testing::GitRepo repo;
  testing::ServerHome home(repo.temp().path());
  const DaemonStop daemon{home.home() / ".vesk-server" / "daemon" / "pty-v1"};

  // The login shell's environment is the account's; the command names the server's folders and
  // puts the program's folder on PATH, as an installed server is found.
  const std::string command =
      "env HOME=" + single_quoted(home.home()) +
      " VESK_SERVER_STATE_DIR=" + single_quoted(home.state_dir()) +
      " PATH=" + single_quoted(kProgram.parent_path().string() + ":/usr/bin:/bin") +
      " GIT_CONFIG_NOSYSTEM=1 " + kProgram.filename().string() + " --stdio " + kHostId;
  std::vector<std::string> ssh = sshd->ssh_command();
  const fs::path ssh_program = ssh.front();
  ssh.erase(ssh.begin());
  ssh.insert(ssh.begin(), {"-o", "BatchMode=yes"});
  ssh.push_back(command);
  testing::ServerClient server(ssh_program, home, ssh);

  server.handshake();
  std::string plain_id = kHostId;
  std::erase(plain_id, '-');

  const rpc::ResponseResult inspected = server.call(rpc::request::Inspect{repo.root().string()});
  const auto* value =
      std::get_if<json::Value>(&static_cast<const rpc::ResponseResult::variant&>(inspected));
  ASSERT_TRUE(value) << json::to_string(inspected) << "\n" << server.stderr_text();
  const auto checkout = json::from_value<rpc::RemoteCheckout>(*value);
  EXPECT_EQ(checkout.path, fs::canonical(repo.root()).string());
  EXPECT_EQ(checkout.branch, std::optional<std::string>("main"));
  EXPECT_EQ(checkout.head, repo.head());

  const auto status = [&] {
    return json::to_string(server.call(rpc::request::Worktree{checkout, rpc::operation::Status{}}));
  };
  EXPECT_EQ(status(), R"({"Ok":[[],")" + repo.head() + R"("]})");
  repo.write("notes.md", "notes\n");
  const rpc::ResponseResult changed =
      server.call(rpc::request::Worktree{checkout, rpc::operation::Status{}});
  const auto* answer =
      std::get_if<json::Value>(&static_cast<const rpc::ResponseResult::variant&>(changed));
  ASSERT_TRUE(answer) << json::to_string(changed);
  const auto [files, head] = rpc::read_result<rpc::operation::Status>(*answer);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "notes.md");
  EXPECT_EQ(head, repo.head());

  // A terminal in the host daemon, its output on an attachment's channel.
  const rpc::ResponseResult created = server.call(rpc::request::TerminalCreate{
      "e2e", checkout.path, "/bin/sh", {"-c", "echo from-the-host; exec sleep 60"}, {}, 80, 24});
  ASSERT_TRUE(std::holds_alternative<json::Value>(
      static_cast<const rpc::ResponseResult::variant&>(created)))
      << json::to_string(created);
  const uint32_t channel = testing::attach_terminal(server, "e2e");
  EXPECT_NE(testing::read_terminal_until(server, channel, "from-the-host").find("from-the-host"),
            std::string::npos);
  server.send(channel, rpc::message::TerminalKill{});

  server.close_input();
  EXPECT_EQ(server.wait(), 0) << server.stderr_text();
  EXPECT_TRUE(fs::is_directory(home.home() / ".vesk-server" / ("h-" + plain_id)));
}

}  // namespace
}  // namespace vesk::server
