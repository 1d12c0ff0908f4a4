// The agent status kept in the terminal daemon, through the real program: a hook event that the
// daemon kept as well as the hub took it, or one older than the kept status, moves nothing when
// the session is taken up again.
#include "desktop/terminal/kept_agent_status.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/sqlite/connection.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "pty_daemon/history.hpp"
#include "testing/eventually.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::terminal {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testing::RunningIde;
using vesk::testing::eventually;

std::string json_text(const std::string& text) {
  return json::to_string(json::Value(text));
}

class KeptAgentStatus : public ::testing::Test {
 protected:
  KeptAgentStatus() : folders(testing::IdeFolders::under(root.path())) {
    testing::write_file(folders.home / "config.json", R"({"terminal":{"ptyDaemon":true}})");
  }
  ~KeptAgentStatus() override {
    pty_daemon::DaemonHost host(daemon_folder());
    pty_daemon::shutdown_daemon(host);
  }
  fs::path daemon_folder() const { return folders.home / "daemon" / "pty-v1"; }
  std::unique_ptr<RunningIde> start() {
    return std::make_unique<RunningIde>(
        VESK_IDE_PATH, folders,
        std::vector<std::pair<std::string, std::string>>{{"SHELL", "/bin/sh"}});
  }
  // The statuses the daemon keeps for the session, oldest first, as {harness, status, order}.
  std::vector<json::Value> kept_statuses(const std::string& id) {
    auto db = core::sqlite::Connection::open(daemon_folder() / pty_daemon::kHistoryFileName,
                                             {.read_only = true});
    db.set_busy_timeout(std::chrono::seconds(2));
    auto rows =
        db.prepare("SELECT payload FROM events WHERE session = ?1 AND harness = ?2 ORDER BY seq");
    rows.bind_all(id, std::string(kKeptStatusEvent));
    std::vector<json::Value> out;
    while (rows.step()) out.push_back(json::parse(rows.text(0)));
    return out;
  }
  std::string last_status(const std::string& id) {
    const auto kept = kept_statuses(id);
    return kept.empty() ? "" : json::to_string(*kept.back().get("status"));
  }

  testing::TempDir root;
  testing::TempDir work;
  testing::IdeFolders folders;
};

TEST_F(KeptAgentStatus, AHookEventDeliveredLateAndTwiceAfterANewerOneChangesNothing) {
  std::string shell;
  uint64_t order = 0;
  {
    auto ide = start();
    const json::Value reply =
        ide->call("create_terminal", R"({"worktreePath":)" + json_text(work.path().string()) +
                                         R"(,"cols":80,"rows":24,"command":null})");
    ASSERT_EQ(*reply.get("ok"), json::Value(true)) << json::to_string(reply);
    shell = reply.get("data")->get("id")->as_string();
    // The agent's hook, run in the terminal as the agent runs it.
    ide->call("write_terminal",
              R"({"id":)" + json_text(shell) +
                  R"(,"data":"echo '{\"hook_event_name\":\"UserPromptSubmit\"}' | ')" +
                  VESK_IDE_PATH + R"(' --agent-hook claude\r"})");
    ASSERT_TRUE(eventually([&] { return last_status(shell) == R"("working")"; }));
    const json::Value* stamp = kept_statuses(shell).back().get("order");
    ASSERT_TRUE(stamp != nullptr && stamp->kind() == json::Value::Kind::U64);
    order = stamp->as_u64();
    const json::Value quit = ide->call("prepare_quit", R"({"keepSessions":true})");
    ASSERT_EQ(*quit.get("ok"), json::Value(true));
    const int status = ide->stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // After the status, the daemon keeps the last turn's end (older than the prompt, twice), the
  // prompt's event again, and then a newer permission request.
  pty_daemon::DaemonHost host(daemon_folder());
  auto keep = [&](const std::string& event, uint64_t at) {
    ASSERT_EQ(pty_daemon::send_daemon_request(
                  host, pty_daemon::request::Event{shell, "claude",
                                                   R"({"hook_event_name":")" + event +
                                                       R"(","vesk_hook_order":)" +
                                                       std::to_string(at) + "}"}),
              std::nullopt);
  };
  keep("Stop", order - 1);
  keep("Stop", order - 1);
  keep("UserPromptSubmit", order);
  keep("PermissionRequest", order + 1);
  auto ide = start();
  ASSERT_TRUE(eventually([&] { return last_status(shell) == R"("needsYou")"; }))
      << last_status(shell);
  // The taken-up session kept its status anew, then the permission request's: never "done".
  std::vector<std::string> statuses;
  for (const json::Value& kept : kept_statuses(shell)) {
    statuses.push_back(json::to_string(*kept.get("status")));
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{R"("working")", R"("needsYou")"}));
}

}  // namespace
}  // namespace vesk::desktop::terminal
