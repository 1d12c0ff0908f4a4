// The console commands and a remote worktree's ports through the command table, with consoles
// that log into the loopback sshd.
#include "desktop/remote/remote_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/json/json.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/remote/host_registry_commands.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/remote_shutdown.hpp"
#include "desktop/remote/ssh_test_host.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

namespace json = core::json;
using namespace std::chrono_literals;

// The front end's end of a console's channel: the events as compact JSON.
class ConsoleChannel : public ipc::ChannelSink {
 public:
  bool send(const json::Value& value) override {
    std::lock_guard lock(mutex_);
    events_.push_back(value);
    changed_.notify_all();
    return true;
  }
  bool send_bytes(std::string_view) override { return true; }
  void end() override {}

  // The text of the data events so far, the last seq and the exit event, if any.
  struct Seen {
    std::string text;
    uint32_t last_seq = 0;
    std::optional<std::string> exit;
  };
  Seen seen() {
    std::lock_guard lock(mutex_);
    Seen seen;
    for (const json::Value& event : events_) {
      if (*event.get("kind") == json::Value("exit")) {
        seen.exit = json::to_string(event);
        continue;
      }
      seen.last_seq = static_cast<uint32_t>(event.get("seq")->as_u64());
      for (const json::Value& byte : event.get("bytes")->as_array()) {
        seen.text.push_back(static_cast<char>(byte.as_u64()));
      }
    }
    return seen;
  }
  // Waits a little for the next event.
  void wait() {
    std::unique_lock lock(mutex_);
    const size_t count = events_.size();
    changed_.wait_for(lock, 100ms, [&] { return events_.size() != count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json::Value> events_;
};

class ConsoleCommands : public ::testing::Test {
 protected:
  ConsoleCommands()
      : database_(persistence::open_app_database(persistence::app_database_path(home_.path()))),
        harness_(table()) {
    state_ = harness_.manage(std::make_shared<RemoteState>(home_.path(), database_));
    harness_.manage(std::make_shared<workspace::WorkspaceService>(
        database_, [this] { return home_ / "worktrees"; }));
    host_id_ = state_->registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt).id;
  }

  static ipc::CommandTable table() {
    ipc::CommandTable table;
    register_remote_commands(table);
    register_registry_commands(table);
    return table;
  }

  ipc::Reply call(std::string_view command, const std::string& args,
                  std::shared_ptr<ConsoleChannel> channel = nullptr) {
    ipc::CallContext context;
    if (channel) context.open_channel = [channel](uint32_t) { return channel; };
    return harness_.call(command, args, context);
  }
  std::string open_console(const std::string& host_id, std::shared_ptr<ConsoleChannel> channel) {
    const ipc::Reply reply = call("remote_host_terminal_open",
                                  R"({"hostId":)" + json::to_string(json::Value(host_id)) +
                                      R"(,"cols":80,"rows":24,"onOutput":"__CHANNEL__:1"})",
                                  channel);
    return reply.ok ? reply.value.as_string() : "refused: " + json::to_string(reply.value);
  }
  std::string session_args(const std::string& id, const std::string& rest = "") {
    return R"({"sessionId":)" + json::to_string(json::Value(id)) + rest + "}";
  }
  // The answer as compact JSON, with "refused: " before a rejection.
  std::string answer(std::string_view command, const std::string& args) {
    const ipc::Reply reply = call(command, args);
    return (reply.ok ? "" : "refused: ") + json::to_string(reply.value);
  }

  testing::TempDir home_;
  std::shared_ptr<persistence::AppDatabase> database_;
  ipc::testing::CommandHarness harness_;
  std::shared_ptr<RemoteState> state_;
  std::string host_id_;
};

TEST_F(ConsoleCommands, AHostConsoleRunsUntilExit) {
  Host host;
  REQUIRE_HOST(host);
  auto channel = std::make_shared<ConsoleChannel>();
  const std::string id = open_console(host_id_, channel);
  ASSERT_EQ(id.find("refused"), std::string::npos) << id;
  EXPECT_EQ(open_console(host_id_, std::make_shared<ConsoleChannel>()),
            R"(refused: "This remote workspace already has an attached terminal")");
  EXPECT_EQ(answer("remote_terminal_resize", session_args(id, R"(,"cols":100,"rows":30)")), "null");
  EXPECT_EQ(
      answer("remote_terminal_write", session_args(id, R"(,"data":"echo hi-$((6*7)); exit\r")")),
      "null");
  // The front end acknowledges what it was sent, until the exit comes.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  ConsoleChannel::Seen seen;
  for (uint32_t acked = 0; !seen.exit && std::chrono::steady_clock::now() < deadline;) {
    channel->wait();
    seen = channel->seen();
    if (seen.last_seq > acked) {
      EXPECT_EQ(answer("remote_terminal_ack",
                       session_args(id, R"(,"seq":)" + std::to_string(seen.last_seq))),
                "null");
      acked = seen.last_seq;
    }
  }
  EXPECT_NE(seen.text.find("hi-42"), std::string::npos) << seen.text;
  EXPECT_EQ(seen.exit, R"({"kind":"exit","code":0})");
  EXPECT_EQ(answer("remote_terminal_write", session_args(id, R"(,"data":"x")")),
            R"(refused: "This remote terminal is no longer attached")");
  // The console has gone: its acknowledgement is no error.
  EXPECT_EQ(answer("remote_terminal_ack", session_args(id, R"(,"seq":99)")), "null");
}

TEST_F(ConsoleCommands, RemovingTheHostStopsItsConsole) {
  Host host;
  REQUIRE_HOST(host);
  auto channel = std::make_shared<ConsoleChannel>();
  const std::string id = open_console(host_id_, channel);
  ASSERT_EQ(id.find("refused"), std::string::npos) << id;
  EXPECT_EQ(answer("remote_terminal_ack", session_args(id, R"(,"seq":9)")),
            R"(refused: "Unknown remote terminal output frame")");
  EXPECT_EQ(
      answer("remote_host_remove", R"({"id":)" + json::to_string(json::Value(host_id_)) + "}"),
      "true");
  EXPECT_EQ(answer("remote_terminal_write", session_args(id, R"(,"data":"x")")),
            R"(refused: "This remote terminal is no longer attached")");
  EXPECT_EQ(channel->seen().exit, std::nullopt);
}

// The program's exit: the console ends without an exit event, the host's link and its ssh child
// are gone when the shutdown returns, and no console opens afterwards.
TEST_F(ConsoleCommands, TheShutdownEndsConsolesAndLinks) {
  Host host;
  REQUIRE_HOST(host);
  const auto entry = state_->hosts.entry_for(HostServerConfig{
      .host_id = host_id_, .alias = "box", .resource_folder = VESK_RESOURCE_FOLDER});
  connect_server_now(*entry);
  ASSERT_GT(ssh_child_for(host_id_), 0);
  auto channel = std::make_shared<ConsoleChannel>();
  const std::string id = open_console(host_id_, channel);
  ASSERT_EQ(id.find("refused"), std::string::npos) << id;

  shut_down_remote(*state_);
  EXPECT_EQ(ssh_child_for(host_id_), -1);
  EXPECT_EQ(answer("remote_terminal_write", session_args(id, R"(,"data":"x")")),
            R"(refused: "This remote terminal is no longer attached")");
  EXPECT_EQ(open_console(host_id_, std::make_shared<ConsoleChannel>()),
            R"(refused: "Vesk is closing its remote connections")");
  EXPECT_EQ(channel->seen().exit, std::nullopt);
}

TEST_F(ConsoleCommands, Refusals) {
  const std::string unknown_host = "0b6c1c4e-6a4f-4d1e-9d43-2f8a0c5f6e21";
  EXPECT_EQ(open_console(unknown_host, std::make_shared<ConsoleChannel>()),
            R"(refused: "No remote host has that ID")");
  const std::string install = R"({"alias":"box","cols":0,"rows":24,"onOutput":"__CHANNEL__:1",)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {install + R"("packages":[]})", R"(refused: "Choose the tools to install first.")"},
      // A refused console gives the installation's turn back: the same answer twice.
      {install + R"("packages":["git"]})",
       R"(refused: "Terminal dimensions must be between 1 and 4096")"},
      {install + R"("packages":["git"]})",
       R"(refused: "Terminal dimensions must be between 1 and 4096")"},
  };
  for (const auto& [args, expected] : cases) {
    const ipc::Reply reply =
        call("remote_host_setup_open_install", args, std::make_shared<ConsoleChannel>());
    EXPECT_EQ((reply.ok ? "" : "refused: ") + json::to_string(reply.value), expected) << args;
  }
  EXPECT_EQ(answer("remote_worktree_ports", R"({"worktreePath":"/home/me/repo"})"),
            R"(refused: "This worktree is not on an SSH host")");
  EXPECT_EQ(answer("remote_worktree_ports", R"({"worktreePath":"vesk-ssh:nope"})"),
            R"(refused: "The SSH worktree identifier is invalid")");
  EXPECT_EQ(answer("remote_terminal_write",
                   session_args("nope", R"(,"data":")" + std::string(65537, 'x') + "\"")),
            R"(refused: "Send at most 65536 bytes of terminal input at a time")");
}

}  // namespace
}  // namespace vesk::desktop::remote
