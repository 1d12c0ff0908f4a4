#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/terminal/terminal_commands.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "pty_daemon/daemon_launch.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::terminal {
namespace {

using namespace std::chrono_literals;
using ipc::testing::CommandCase;
using ipc::testing::CommandHarness;

// A screen's output channel: every binary frame, decoded into (number, text).
class ScreenChannel : public ipc::ChannelSink {
 public:
  bool send(const json::Value&) override { return true; }
  bool send_bytes(std::string_view frame) override {
    uint32_t seq = 0;
    std::memcpy(&seq, frame.data(), 4);
    std::lock_guard lock(mutex);
    seqs.push_back(seq);
    text.append(frame.substr(4));
    return true;
  }
  void end() override {}
  std::string seen() {
    std::lock_guard lock(mutex);
    return text;
  }
  std::mutex mutex;
  std::vector<uint32_t> seqs;
  std::string text;
};

template <class Predicate>
bool eventually(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return predicate();
}

// The terminal commands served as the program serves them, with a real manager whose shell is
// /bin/sh, its daemon folder in a temporary home, launched from the built vesk_ide.
class Terminals {
 public:
  explicit Terminals(bool daemon_on) : harness_(make_table()) {
    auto registry = std::make_shared<ipc::EventRegistry>();
    declare_terminal_events(*registry);
    harness_.manage(registry);
    harness_.app().set_broadcast([this](std::string_view event, const json::Value& payload,
                                        const std::optional<std::string>&) {
      std::lock_guard lock(events_mutex_);
      events_.emplace_back(std::string(event), payload);
      return std::optional<std::string>();
    });
    auto channels = harness_.manage(std::make_shared<OutputChannelRegistry>());
    auto sink = harness_.manage(std::make_shared<AppTerminalEventSink>(harness_.app(), channels));
    daemon_folder = home.path() / "daemon" / "pty-v1";
    auto host = std::make_shared<pty_daemon::DaemonHost>(
        daemon_folder, std::filesystem::path(VESK_IDE_PATH), [daemon_on] { return daemon_on; });
    manager = harness_.manage(std::make_shared<TerminalManager>(
        [] { return ShellCommand{"/bin/sh", {}}; }, sink, host));
  }

  static ipc::CommandTable make_table() {
    ipc::CommandTable table;
    register_terminal_commands(table);
    return table;
  }

  CommandHarness& harness() { return harness_; }

  ipc::Reply call(std::string_view command, const std::string& args) {
    return harness_.call(command, args);
  }

  // Creates a terminal in the work folder and answers its id.
  std::string create() {
    const ipc::Reply reply = call("create_terminal", R"({"worktreePath":")" + work.path().string() +
                                                         R"(","cols":80,"rows":24})");
    EXPECT_TRUE(reply.ok) << json::to_string(reply.value);
    return reply.value.get("id")->as_string();
  }

  ipc::Reply attach(const std::string& id, std::shared_ptr<ScreenChannel> screen) {
    ipc::CallContext context;
    context.open_channel = [screen](uint32_t) { return screen; };
    return harness_.call("terminal_attach",
                         R"({"id":")" + id + R"(","onOutput":"__CHANNEL__:1"})", context);
  }

  void type(const std::string& id, const std::string& text) {
    const ipc::Reply reply = call("write_terminal", R"({"id":)" + json::to_string(id) +
                                                        R"(,"data":)" + json::to_string(text) + "}");
    EXPECT_TRUE(reply.ok) << json::to_string(reply.value);
  }

  // The payload of the session's terminal-exit event, once it came.
  std::optional<json::Value> exit_of(const std::string& id) {
    std::optional<json::Value> found;
    eventually([&] {
      std::lock_guard lock(events_mutex_);
      for (const auto& [name, payload] : events_) {
        if (name == "terminal-exit" && payload.get("id")->as_string() == id) found = payload;
      }
      return found.has_value();
    });
    return found;
  }

  testing::TempDir home;
  testing::TempDir work;
  std::filesystem::path daemon_folder;
  std::shared_ptr<TerminalManager> manager;

 private:
  CommandHarness harness_;
  std::mutex events_mutex_;
  std::vector<std::pair<std::string, json::Value>> events_;
};

void expect_shell_session(Terminals& terminals, bool daemon_backed) {
  const std::string id = terminals.create();
  auto screen = std::make_shared<ScreenChannel>();
  const ipc::Reply snapshot = terminals.attach(id, screen);
  ASSERT_TRUE(snapshot.ok) << json::to_string(snapshot.value);
  EXPECT_EQ(*snapshot.value.get("cols"), json::Value(80));
  EXPECT_EQ(*snapshot.value.get("running"), json::Value(true));

  terminals.type(id, "echo hi; echo \"term=$TERM color=$COLORTERM\"\r");
  // The output line "hi": the typed line may be echoed before the shell prints its prompt.
  ASSERT_TRUE(eventually([&] { return screen->seen().find("hi\r\n") != std::string::npos; }))
      << screen->seen();
  ASSERT_TRUE(eventually([&] {
    return screen->seen().find("term=xterm-256color color=truecolor") != std::string::npos;
  })) << screen->seen();
  {
    std::lock_guard lock(screen->mutex);
    for (size_t i = 1; i < screen->seqs.size(); ++i) EXPECT_GT(screen->seqs[i], screen->seqs[i - 1]);
  }
  EXPECT_EQ(terminals.manager->find_session(id)->daemon_backed, daemon_backed);

  terminals.type(id, "exit 3\r");
  const auto exit = terminals.exit_of(id);
  ASSERT_TRUE(exit);
  EXPECT_EQ(json::to_string(*exit), R"({"id":")" + id + R"(","exitCode":3,"reconnectable":false})");
  const ipc::Reply list = terminals.call("list_terminals", "{}");
  EXPECT_EQ(*list.value.as_array()[0].get("running"), json::Value(false));
  EXPECT_EQ(*list.value.as_array()[0].get("exitCode"), json::Value(3));
  const ipc::Reply late = terminals.call("write_terminal", R"({"id":")" + id + R"(","data":"x"})");
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(*late.value.get("kind"), json::Value("terminalNotRunning"));
}

TEST(TerminalCommands, DaemonOffRunsTheShellInProcess) {
  Terminals terminals(false);
  expect_shell_session(terminals, false);
  const ipc::Reply status = terminals.call("pty_daemon_status", "{}");
  EXPECT_EQ(json::to_string(status.value), R"({"enabled":false,"state":"idle","sessions":0})");
  EXPECT_FALSE(std::filesystem::exists(terminals.daemon_folder / "bin"));
}

TEST(TerminalCommands, DaemonOnLaunchesTheDaemonFromItsCopyAndReusesIt) {
  Terminals terminals(true);
  expect_shell_session(terminals, true);
  const auto copy = pty_daemon::daemon_copy_path(terminals.daemon_folder);
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::filesystem::file_size(copy), std::filesystem::file_size(VESK_IDE_PATH));

  // A second session goes to the same daemon.
  const std::string address = testing::read_file(terminals.daemon_folder / "address");
  const std::string id = terminals.create();
  EXPECT_TRUE(terminals.manager->find_session(id)->daemon_backed);
  EXPECT_EQ(testing::read_file(terminals.daemon_folder / "address"), address);
  const ipc::Reply status = terminals.call("pty_daemon_status", "{}");
  EXPECT_EQ(json::to_string(status.value), R"({"enabled":true,"state":"connected","sessions":1})");

  // Of two attaches only the second screen receives what follows.
  auto first = std::make_shared<ScreenChannel>();
  auto second = std::make_shared<ScreenChannel>();
  ASSERT_TRUE(terminals.attach(id, first).ok);
  ASSERT_TRUE(terminals.attach(id, second).ok);
  terminals.type(id, "echo after-second\r");
  ASSERT_TRUE(eventually([&] { return second->seen().find("\nafter-second") != std::string::npos; }));
  EXPECT_EQ(first->seen().find("after-second"), std::string::npos);

  // A reattaching screen gets the daemon's replay, numbered as the live output.
  auto third = std::make_shared<ScreenChannel>();
  const ipc::Reply replay = terminals.attach(id, third);
  ASSERT_TRUE(replay.ok);
  EXPECT_NE(replay.value.get("data")->as_string().find("after-second"), std::string::npos);
  {
    std::lock_guard lock(second->mutex);
    EXPECT_EQ(*replay.value.get("lastSeq"), json::Value(second->seqs.back()));
  }
}

TEST(TerminalCommands, AKilledShellHasNoExitCode) {
  Terminals terminals(true);
  const std::string id = terminals.create();
  terminals.type(id, "kill -9 $$\r");
  const auto exit = terminals.exit_of(id);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->get("exitCode")->is_null());
}

TEST(TerminalCommands, Refusals) {
  Terminals terminals(false);
  const std::string id = terminals.create();
  const std::string missing = (terminals.work.path() / "gone").string();
  ipc::testing::expect_command_cases(terminals.harness(), {
      {"write to an unknown id", "write_terminal", R"({"id":"nope","data":"x"})", false,
       R"({"kind":"terminalNotFound","message":"terminal not found: nope"})", ""},
      {"resize to no columns", "resize_terminal", R"({"id":")" + id + R"(","cols":0,"rows":5})",
       false, R"({"kind":"terminal","message":"terminal size must be at least 1x1"})", ""},
      {"resize", "resize_terminal", R"({"id":")" + id + R"(","cols":100,"rows":40})", true, "null",
       ""},
      {"a missing folder", "create_terminal",
       R"({"worktreePath":")" + missing + R"(","cols":80,"rows":24})", false,
       R"({"kind":"terminal","message":"working directory does not exist: )" + missing + R"("})",
       ""},
      {"a team member's terminal without a team", "create_terminal",
       R"({"worktreePath":")" + terminals.work.path().string() +
           R"(","cols":80,"rows":24,"memberId":"m1"})",
       false, R"({"kind":"terminal","message":"the team is not ready"})", ""},
      {"an SSH worktree", "create_terminal",
       R"({"worktreePath":"vesk-ssh:h/w","cols":80,"rows":24})", false,
       R"({"kind":"terminal","message":"SSH worktrees are unavailable."})", ""},
      {"hibernate an in-process session", "hibernate_terminal", R"({"id":")" + id + R"("})", false,
       R"({"kind":"terminal","message":"only a terminal in the background process can sleep"})", ""},
      {"close an unknown id", "close_terminal", R"({"id":"nope"})", false, "", "terminalNotFound"},
      {"close", "close_terminal", R"({"id":")" + id + R"("})", true, "null", ""},
      {"the closed session is gone", "list_terminals", "{}", true, "[]", ""},
  });
  auto screen = std::make_shared<ScreenChannel>();
  const ipc::Reply attached = terminals.attach(id, screen);
  EXPECT_FALSE(attached.ok);
  EXPECT_EQ(*attached.value.get("kind"), json::Value("terminalNotFound"));
  EXPECT_FALSE(terminals.harness().app().states().get<OutputChannelRegistry>()->has(id));
}

TEST(DaemonCopy, MadeWhenMissingAndReplacedWhenTampered) {
  testing::TempDir dir;
  const auto program = dir.path() / "program";
  testing::write_file(program, "#!/bin/sh\necho the real program\n");
  const auto folder = dir.path() / "daemon";
  const auto copy = pty_daemon::ensure_daemon_copy(program, folder);
  EXPECT_EQ(testing::read_file(copy), testing::read_file(program));
  struct stat st {};
  ASSERT_EQ(::stat((folder / "bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Same size, different bytes: replaced.
  testing::write_file(copy, "#!/bin/sh\necho the evil program\n");
  ::chmod(copy.c_str(), 0700);
  pty_daemon::ensure_daemon_copy(program, folder);
  EXPECT_EQ(testing::read_file(copy), testing::read_file(program));
  for (const auto& entry : std::filesystem::directory_iterator(folder / "bin")) {
    EXPECT_EQ(entry.path().filename(), pty_daemon::kDaemonCopyName);  // no partial file is left
  }
}

}  // namespace
}  // namespace vesk::desktop::terminal
