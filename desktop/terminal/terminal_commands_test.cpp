#include "desktop/terminal/terminal_commands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bots/registry/one_task_registry.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/log/kept_log_testing.hpp"
#include "desktop/persistence/terminal_sessions.hpp"
#include "desktop/teams/service_membership.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "desktop/terminal/prompt_submit_watcher.hpp"
#include "desktop/terminal/ssh_terminals.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "desktop/terminal/terminal_service.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/daemon_launch.hpp"
#include "pty_daemon/run_daemon.hpp"
#include "pty_daemon/scrollback_buffer.hpp"
#include "pty_daemon/unix_socket.hpp"
#include "testing/child_processes.hpp"
#include "testing/eventually.hpp"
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

using vesk::testing::eventually;

// The terminal commands served as the program serves them, with a real manager whose shell is
// /bin/sh, its daemon folder in a temporary home, launched from the built vesk_ide, settings and
// bots root in that home; `data` gives it the app database in that folder. With `team`, its
// terminals join teams of a real team store.
class Terminals {
 public:
  explicit Terminals(bool daemon_on, std::optional<std::filesystem::path> data = std::nullopt,
                     ShellCommand shell = ShellCommand{"/bin/sh", {}}, bool team = true,
                     const std::string& daemon_parent = "daemon")
      : harness_(make_table()) {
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
    daemon_folder = home.path() / daemon_parent / "pty-v1";
    auto host = std::make_shared<pty_daemon::DaemonHost>(
        daemon_folder, std::filesystem::path(VESK_IDE_PATH), [daemon_on] { return daemon_on; });
    harness_.manage(
        std::make_shared<config::ConfigStore>(home.path() / "config.json", home.path()));
    harness_.manage(std::make_shared<bots::BotsRoot>(bots::bots_root_of(home.path())));
    if (data) database = persistence::open_app_database(persistence::app_database_path(*data));
    codex_endpoints = home.path() / "codex-endpoints";
    std::filesystem::create_directory(codex_endpoints);
    auto codex_titles = std::make_shared<agents::CodexTitlesHolder>();
    codex_titles->set(agents::CodexTitles{codex_endpoints, VESK_IDE_PATH});
    manager = harness_.manage(std::make_shared<TerminalManager>([shell] { return shell; }, sink,
                                                                host, database, codex_titles));
    if (team) {
      manager->set_team_membership(std::make_shared<teams::ServiceMembership>(
          std::shared_ptr<teams::TeamService>(std::shared_ptr<teams::TeamService>(),
                                              &teams_.service()),
          [] {}));
    }
  }

  // The program's quit step: session and monitor threads that outlive the fixture report
  // nothing more into it.
  ~Terminals() { close_terminals_at_quit(harness_.app()); }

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
  std::string create(const std::string& command_json = "null") {
    const ipc::Reply reply =
        call("create_terminal", R"({"worktreePath":")" + work.path().string() +
                                    R"(","cols":80,"rows":24,"command":)" + command_json + "}");
    EXPECT_TRUE(reply.ok) << json::to_string(reply.value);
    return reply.value.get("id")->as_string();
  }

  ipc::Reply attach(const std::string& id, std::shared_ptr<ScreenChannel> screen) {
    ipc::CallContext context;
    context.open_channel = [screen](uint32_t) { return screen; };
    return harness_.call("terminal_attach", R"({"id":")" + id + R"(","onOutput":"__CHANNEL__:1"})",
                         context);
  }

  void type(const std::string& id, const std::string& text) {
    const ipc::Reply reply =
        call("write_terminal",
             R"({"id":)" + json::to_string(id) + R"(,"data":)" + json::to_string(text) + "}");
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

  // Whether the event `name` with exactly this payload came, waiting for it.
  bool saw(const std::string& name, const std::string& payload) {
    return eventually([&] {
      std::lock_guard lock(events_mutex_);
      for (const auto& [event, value] : events_) {
        if (event == name && json::to_string(value) == payload) return true;
      }
      return false;
    });
  }

  // The session's entry in list_terminals, as JSON text of its agent fields.
  std::string agent_of(const std::string& id) {
    const ipc::Reply list = call("list_terminals", "{}");
    for (const json::Value& info : list.value.as_array()) {
      if (info.get("id")->as_string() == id) {
        return json::to_string(*info.get("harness")) + " " +
               json::to_string(*info.get("agentStatus"));
      }
    }
    return "missing";
  }

  teams::testing::TeamDatabase teams_;  // outlives the manager that joins its teams
  testing::TempDir home;
  testing::TempDir work;
  std::filesystem::path daemon_folder;
  std::filesystem::path codex_endpoints;
  std::shared_ptr<persistence::AppDatabase> database;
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
    for (size_t i = 1; i < screen->seqs.size(); ++i)
      EXPECT_GT(screen->seqs[i], screen->seqs[i - 1]);
  }
  EXPECT_EQ(terminals.manager->find_session(id)->daemon_backed, daemon_backed);

  terminals.type(id, "exit 3\r");
  const auto exit = terminals.exit_of(id);
  ASSERT_TRUE(exit);
  EXPECT_EQ(json::to_string(*exit),
            R"({"id":")" + id + R"(","exitCode":3,"reconnectable":false,"processLost":false})");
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
  struct stat program {};
  ASSERT_EQ(::stat(VESK_IDE_PATH, &program), 0);
  // The copy is the program itself, linked, or a private copy of its own.
  if (st.st_dev != program.st_dev || st.st_ino != program.st_ino) {
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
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
  ASSERT_TRUE(
      eventually([&] { return second->seen().find("\nafter-second") != std::string::npos; }));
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

// A daemon folder whose name is not valid Unicode reaches the shell as text: its ill-formed part
// becomes U+FFFD.
TEST(TerminalCommands, ADaemonFolderNotInUnicodeReachesTheShellAsText) {
  Terminals terminals(false, std::nullopt, ShellCommand{"/bin/sh", {}}, true, "daemon-\xff");
  const std::string id = terminals.create();
  auto screen = std::make_shared<ScreenChannel>();
  ASSERT_TRUE(terminals.attach(id, screen).ok);
  terminals.type(id,
                 "case \"$VESK_PTY_DAEMON_DIR\" in *daemon-\"$(printf '\\357\\277\\275')\"/pty-v1) "
                 "r=Y;; *) r=N;; esac; echo \"dir$r$r\"\r");
  EXPECT_TRUE(eventually([&] { return screen->seen().find("dirYY") != std::string::npos; }))
      << screen->seen();
}

// The terminals as orchestration reaches them: a terminal outside the team, with no record, its
// screen as plain text, and answers in place of errors.
TEST(TerminalService, OpensReadsAndClosesWithoutErrors) {
  testing::TempDir data;
  Terminals terminals(false, data.path(), ShellCommand{"/bin/sh", {}}, false);
  ipc::AppHandle& app = terminals.harness().app();
  auto service = std::make_shared<AppTerminalService>(app);
  const std::filesystem::path missing = terminals.work.path() / "gone";
  const OpenedTerminal refused = service->open(missing, std::nullopt);
  EXPECT_EQ(refused.id, std::nullopt);
  EXPECT_EQ(refused.error, "working directory does not exist: " + missing.string());

  const OpenedTerminal opened =
      service->open(terminals.work.path(), "printf '\\033[1mslot\\033[0m-%s\\n' $((1+1))");
  ASSERT_TRUE(opened.id) << opened.error;
  EXPECT_TRUE(service->is_running(*opened.id));
  EXPECT_TRUE(eventually([&] {
    return service->screen_text(*opened.id).find("slot-2") != std::string::npos;
  })) << service->screen_text(*opened.id);
  EXPECT_EQ(service->screen_text(*opened.id).find('\x1b'), std::string::npos);
  const auto session = terminals.manager->find_session(*opened.id);
  EXPECT_EQ(session->output->cols, 120);
  EXPECT_EQ(session->output->rows, 32);
  // Outside the team (which is not ready here) and unrecorded.
  EXPECT_EQ(persistence::read_session_record(*terminals.database, *opened.id), std::nullopt);

  service->close(*opened.id);
  EXPECT_FALSE(service->is_running(*opened.id));
  EXPECT_EQ(service->screen_text(*opened.id), "");
  service->close(*opened.id);  // already closed: nothing
}

TEST(TerminalCommands, WithoutTheTeamNoTerminalOpensForATeam) {
  Terminals terminals(false, std::nullopt, ShellCommand{"/bin/sh", {}}, false);
  const std::string folder = terminals.work.path().string();
  const std::string refusal = R"({"kind":"terminal","message":"the team is not ready"})";
  ipc::testing::expect_command_cases(
      terminals.harness(),
      {
          {"a terminal that joins the worktree's team", "create_terminal",
           R"({"worktreePath":")" + folder + R"(","cols":80,"rows":24})", false, refusal, ""},
          {"a member's terminal", "create_terminal",
           R"({"worktreePath":")" + folder + R"(","cols":80,"rows":24,"memberId":"m1"})", false,
           refusal, ""},
          {"nothing started", "list_terminals", "{}", true, "[]", ""},
      });
}

TEST(TerminalCommands, Refusals) {
  Terminals terminals(false);
  const std::string id = terminals.create();
  const std::string missing = (terminals.work.path() / "gone").string();
  ipc::testing::expect_command_cases(
      terminals.harness(),
      {
          {"write to an unknown id", "write_terminal", R"({"id":"nope","data":"x"})", false,
           R"({"kind":"terminalNotFound","message":"terminal not found: nope"})", ""},
          {"resize to no columns", "resize_terminal", R"({"id":")" + id + R"(","cols":0,"rows":5})",
           false, R"({"kind":"terminal","message":"terminal size must be at least 1x1"})", ""},
          {"resize", "resize_terminal", R"({"id":")" + id + R"(","cols":100,"rows":40})", true,
           "null", ""},
          {"a missing folder", "create_terminal",
           R"({"worktreePath":")" + missing + R"(","cols":80,"rows":24})", false,
           R"({"kind":"terminal","message":"working directory does not exist: )" + missing +
               R"("})",
           ""},
          {"a terminal for an unknown member", "create_terminal",
           R"({"worktreePath":")" + terminals.work.path().string() +
               R"(","cols":80,"rows":24,"memberId":"m1"})",
           false, R"({"kind":"terminal","message":"no member with id m1"})", ""},
          {"an SSH worktree", "create_terminal",
           R"({"worktreePath":"vesk-ssh:h/w","cols":80,"rows":24})", false,
           R"({"kind":"terminal","message":"SSH worktrees are not available"})", ""},
          {"hibernate an in-process session", "hibernate_terminal", R"({"id":")" + id + R"("})",
           false,
           R"({"kind":"terminal","message":"only a terminal in the background process can sleep"})",
           ""},
          {"close an unknown id", "close_terminal", R"({"id":"nope"})", false, "",
           "terminalNotFound"},
          {"close", "close_terminal", R"({"id":")" + id + R"("})", true, "null", ""},
          {"the closed session is gone", "list_terminals", "{}", true, "[]", ""},
      });
  auto screen = std::make_shared<ScreenChannel>();
  const ipc::Reply attached = terminals.attach(id, screen);
  EXPECT_FALSE(attached.ok);
  EXPECT_EQ(*attached.value.get("kind"), json::Value("terminalNotFound"));
  EXPECT_FALSE(terminals.harness().app().states().get<OutputChannelRegistry>()->has(id));
}

// A local command is typed into the shell: no length is refused, on either road.
TEST(TerminalCommands, ALongCommandLineIsTypedAndKeptWhole) {
  for (const bool daemon_on : {false, true}) {
    SCOPED_TRACE(daemon_on ? "daemon" : "in-process");
    Terminals terminals(daemon_on);
    const std::string command = ": " + std::string(256 * 1024, 'x');
    const ipc::Reply created = terminals.call(
        "create_terminal", R"({"worktreePath":")" + terminals.work.path().string() +
                               R"(","cols":80,"rows":24,"command":")" + command + R"("})");
    ASSERT_TRUE(created.ok) << json::to_string(created.value);
    const std::string id = created.value.get("id")->as_string();
    const ipc::Reply list = terminals.call("list_terminals", "{}");
    ASSERT_EQ(list.value.as_array().size(), 1u);
    EXPECT_EQ(*list.value.as_array()[0].get("command"), json::Value(command));
    EXPECT_EQ(*list.value.as_array()[0].get("running"), json::Value(true));
    EXPECT_EQ(terminals.manager->find_session(id)->daemon_backed, daemon_on);
  }
}

// A shell that cannot start is answered with the system's text after the terminal's words.
TEST(TerminalCommands, AShellThatCannotStartGivesTheSystemsText) {
  const struct {
    std::string shell;
    std::string reason;
  } cases[] = {{"/nonexistent/shell", "No such file or directory"}, {"/", "Permission denied"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    Terminals terminals(false, std::nullopt, ShellCommand{c.shell, {}});
    const ipc::Reply reply =
        terminals.call("create_terminal", R"({"worktreePath":")" + terminals.work.path().string() +
                                              R"(","cols":80,"rows":24})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(
        json::to_string(reply.value),
        R"({"kind":"terminal","message":"could not start the terminal: )" + c.reason + R"("})");
  }
}

// What a screen attaching to a session is told of it, by how the session stands.
TEST(TerminalCommands, SnapshotsTellHowTheSessionStands) {
  struct Case {
    std::string name;
    ShellCommand shell;
    std::string expected;  // the snapshot without its data
  };
  const Case cases[] = {
      {"silent and running",
       {"/bin/cat", {}},
       R"({"lastSeq":0,"running":true,"exitCode":null,"cols":80,"rows":24})"},
      {"ended with 0",
       {"/bin/sh", {"-c", "printf done; exit 0"}},
       R"({"lastSeq":1,"running":false,"exitCode":0,"cols":80,"rows":24})"},
      {"ended by a signal",
       {"/bin/sh", {"-c", "printf done; kill -9 $$"}},
       R"({"lastSeq":1,"running":false,"exitCode":null,"cols":80,"rows":24})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminals terminals(false, std::nullopt, c.shell);
    const std::string id = terminals.create();
    if (c.shell.program != "/bin/cat") {
      ASSERT_TRUE(terminals.exit_of(id));
    }
    auto screen = std::make_shared<ScreenChannel>();
    const ipc::Reply reply = terminals.attach(id, screen);
    ASSERT_TRUE(reply.ok) << json::to_string(reply.value);
    json::Value rest = reply.value;
    const std::string data = rest.get("data")->as_string();
    rest.as_object().erase("data");
    EXPECT_EQ(json::to_string(rest), c.expected);
    EXPECT_EQ(data, c.shell.program == "/bin/cat" ? "" : "done");
  }
}

// Attaching to a program on the alternate screen, in this process or in the daemon: the replay
// ends with the whole screen as its scroll region, and the program is asked to redraw.
TEST(TerminalCommands, AttachingToAFullScreenProgramAsksItToRedraw) {
  const ShellCommand program{"/bin/sh",
                             {"-c",
                              "trap 'echo redrawn' WINCH; printf '\\033[?1049h\\033[1;5r'; "
                              "echo ready; while :; do sleep 0.05; done"}};
  for (const bool daemon : {false, true}) {
    SCOPED_TRACE(daemon ? "in the daemon" : "in process");
    Terminals terminals(daemon, std::nullopt, program);
    const std::string id = terminals.create();
    auto first = std::make_shared<ScreenChannel>();
    const ipc::Reply attached = terminals.attach(id, first);
    ASSERT_TRUE(attached.ok) << json::to_string(attached.value);
    // "ready" comes live, or in the replay when the program printed it before the attach.
    const std::string replayed = attached.value.get("data")->as_string();
    ASSERT_TRUE(eventually([&] {
      return replayed.find("ready") != std::string::npos ||
             first->seen().find("ready") != std::string::npos;
    }));
    auto screen = std::make_shared<ScreenChannel>();
    const ipc::Reply reply = terminals.attach(id, screen);
    ASSERT_TRUE(reply.ok) << json::to_string(reply.value);
    EXPECT_TRUE(reply.value.get("data")->as_string().ends_with(pty_daemon::kWholeScreenRegion));
    EXPECT_TRUE(eventually([&] { return screen->seen().find("redrawn") != std::string::npos; }))
        << screen->seen();
  }
}

// A session's info writes all twelve keys, nulls included; its start travels as the shared
// seconds type, a bare number in JSON.
TEST(TerminalRecords, InfoWritesEveryKeyAndItsStartAsUnixSeconds) {
  TerminalInfo shell{.id = "t1", .worktree_path = "/w", .shell = "/bin/sh", .running = true};
  EXPECT_EQ(json::to_string(shell),
            R"({"id":"t1","worktreePath":"/w","command":null,"shell":"/bin/sh","running":true,)"
            R"("hibernated":false,"exitCode":null,"startedAt":0,"harness":null,)"
            R"("agentStatus":null,"restorable":false,"title":null})");
  TerminalInfo ended = shell;
  ended.running = false;
  ended.exit_code = -1;
  ended.started_at = core::fs::UnixSecs{1'700'000'000};
  const std::string text = json::to_string(ended);
  EXPECT_NE(text.find(R"("exitCode":-1,"startedAt":1700000000,)"), std::string::npos) << text;

  json::TypeCollection types;
  types.ref<TerminalInfo>();
  const std::string ts = types.render();
  EXPECT_NE(ts.find("  startedAt: UnixSecs;"), std::string::npos) << ts;
}

// Team terminals get their terminal_sessions row, ended with the exit code the recorder hears;
// a member's terminal without a team leaves an ended row and no session.
TEST(TerminalRecords, OpenedSessionsAndTheirExitsAreRecorded) {
  for (const bool daemon_on : {false, true}) {
    SCOPED_TRACE(daemon_on ? "daemon" : "in-process");
    testing::TempDir data;
    Terminals terminals(daemon_on, data.path());
    persistence::AppDatabase& db = *terminals.database;
    const std::string shell = terminals.create();
    const std::string agent = terminals.create(R"("  claude --help ")");
    const auto shell_row = persistence::read_session_record(db, shell);
    ASSERT_TRUE(shell_row);
    EXPECT_EQ(shell_row->worktree_path, terminals.work.path().string());
    EXPECT_EQ(shell_row->shell, "/bin/sh");
    EXPECT_EQ(shell_row->harness, std::nullopt);
    EXPECT_EQ(shell_row->command, std::nullopt);
    EXPECT_GT(shell_row->started_at, 0);
    EXPECT_EQ(shell_row->ended_at, std::nullopt);
    const auto agent_row = persistence::read_session_record(db, agent);
    ASSERT_TRUE(agent_row);
    EXPECT_EQ(agent_row->harness, "claude");
    EXPECT_EQ(agent_row->command, "claude --help");
    // A running session's info carries the agent's title kept in its row.
    EXPECT_EQ(terminals.manager->terminal_info_by_id(agent).title, std::nullopt);
    persistence::set_session_resume_id(db, agent, "resume-1");
    ASSERT_TRUE(persistence::set_agent_title(db, agent, "resume-1", "Fixing the build"));
    EXPECT_EQ(terminals.manager->terminal_info_by_id(agent).title, "Fixing the build");

    terminals.type(shell, "exit 3\r");
    ASSERT_TRUE(terminals.exit_of(shell));
    const auto ended = persistence::read_session_record(db, shell);
    EXPECT_TRUE(ended->ended_at.has_value());
    EXPECT_EQ(ended->exit_code, 3);
    EXPECT_EQ(persistence::read_session_record(db, agent)->ended_at, std::nullopt);
    ASSERT_TRUE(terminals.call("close_terminal", R"({"id":")" + agent + R"("})").ok);
    EXPECT_TRUE(eventually(
        [&] { return persistence::read_session_record(db, agent)->ended_at.has_value(); }));

    EXPECT_THROW(terminals.manager->open_terminal("m-1", terminals.work.path().string(),
                                                  std::nullopt, 80, 24, owner::Member{"m1"}),
                 TerminalError);
    const auto member_row = persistence::read_session_record(db, "m-1");
    ASSERT_TRUE(member_row);
    EXPECT_TRUE(member_row->ended_at.has_value());
    EXPECT_EQ(member_row->exit_code, std::nullopt);
    EXPECT_THROW(terminals.manager->find_session("m-1"), TerminalError);

    // A standalone terminal and a failed start leave no running row.
    terminals.manager->open_terminal("solo", terminals.work.path().string(), std::nullopt, 80, 24,
                                     owner::Standalone{});
    EXPECT_EQ(persistence::read_session_record(db, "solo"), std::nullopt);
    EXPECT_THROW(terminals.manager->open_terminal("bad", (terminals.work.path() / "gone").string(),
                                                  std::nullopt, 80, 24, owner::JoinTeam{}),
                 TerminalError);
    EXPECT_TRUE(persistence::read_session_record(db, "bad")->ended_at.has_value());
  }
}

// Host terminals that open nothing: the opens that reach them are counted.
class NoHostTerminals : public SshTerminals {
 public:
  std::shared_ptr<void> reserve(const std::string&) override { return nullptr; }
  std::optional<std::string> host_of(const std::string&) override { return std::nullopt; }
  std::vector<std::string> host_sessions(const std::string&) override { return {}; }
  TerminalInfo open(TerminalManager&, const std::string&, const std::string&,
                    const std::optional<std::string>&, bool, uint16_t, uint16_t) override {
    ++opens;
    throw TerminalError::other("the host is away");
  }
  void connect(const std::string&) override {}
  void kill(const std::string&, const std::string&) override {}
  int opens = 0;
};

// A terminal that joined a team for an SSH start that failed leaves the team again.
TEST(TerminalRecords, AFailedSshStartLeavesNoMemberBehind) {
  testing::TempDir data;
  Terminals terminals(false, data.path());
  auto ssh = std::make_shared<NoHostTerminals>();
  terminals.manager->set_ssh_terminals(ssh);
  EXPECT_THROW(
      terminals.manager->open_terminal("s-join", "vesk-ssh://00000000-0000-4000-8000-000000000001",
                                       std::nullopt, 80, 24, owner::JoinTeam{}),
      TerminalError);
  EXPECT_EQ(ssh->opens, 1);
  EXPECT_EQ(terminals.teams_.rows("SELECT count(*) FROM team_members"), "0\n");
  EXPECT_TRUE(persistence::read_session_record(*terminals.database, "s-join")->ended_at);
}

// A member made for a terminal whose start failed, and that cannot leave the team again, is
// logged, for a local terminal as for an SSH one.
TEST(TerminalRecords, AMemberThatCannotLeaveAfterAFailedStartIsLogged) {
  const log::KeptLog& kept = log::KeptLog::installed();
  testing::TempDir data;
  Terminals terminals(false, data.path());
  terminals.manager->set_ssh_terminals(std::make_shared<NoHostTerminals>());
  terminals.teams_.exec(
      "CREATE TRIGGER held BEFORE DELETE ON team_members BEGIN SELECT RAISE(ABORT, 'held'); END");
  const std::pair<std::string, std::string> starts[] = {
      {"s-local", (terminals.work.path() / "gone").string()},
      {"s-ssh", "vesk-ssh://00000000-0000-4000-8000-000000000001"}};
  for (const auto& [id, worktree] : starts) {
    EXPECT_THROW(
        terminals.manager->open_terminal(id, worktree, std::nullopt, 80, 24, owner::JoinTeam{}),
        TerminalError);
    EXPECT_TRUE(
        kept.holds("ERROR vesk_ide_lib::terminal::terminal_manager could not dismiss the "
                   "member of session " +
                   id + ": app database error: held"))
        << id;
  }
}

// A member's SSH terminal binds in the member's worktree, in the one its worker works in, or in
// the one a worker launch names; in any other it is refused before the host is asked.
TEST(TerminalRecords, AnSshMemberIsBoundOnlyInItsOwnWorktrees) {
  testing::TempDir data;
  Terminals terminals(false, data.path());
  auto ssh = std::make_shared<NoHostTerminals>();
  terminals.manager->set_ssh_terminals(ssh);
  const std::string team = "vesk-ssh://00000000-0000-4000-8000-000000000001";
  const std::string worker = "vesk-ssh://00000000-0000-4000-8000-000000000002";
  const std::string other = "vesk-ssh://00000000-0000-4000-8000-000000000003";
  terminals.teams_.add({.id = "m1", .worktree = team});
  terminals.teams_.exec("UPDATE team_members SET execution_worktree = '" + worker + "'");
  struct Case {
    std::string worktree;
    std::optional<std::string> launch;
    std::string failure;
    int opens;
  };
  const Case cases[] = {
      {team, std::nullopt, "the host is away", 1},
      {worker, std::nullopt, "the host is away", 1},
      {other, other, "the host is away", 1},
      {other, std::nullopt,
       "members of different worktrees cannot be linked or answer to each other", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.worktree + (c.launch ? " launched" : ""));
    ssh->opens = 0;
    const std::string id = "s-" + std::to_string(++n);
    std::string failure;
    try {
      terminals.manager->open_terminal(id, c.worktree, std::nullopt, 80, 24,
                                       owner::Member{"m1", c.launch});
    } catch (const TerminalError& error) {
      failure = error.what();
    }
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(ssh->opens, c.opens);
    EXPECT_EQ(terminals.teams_.rows("SELECT session_id FROM team_members"),
              (c.opens ? id : "s-" + std::to_string(n - 1)) + "\n");
  }
}

// Shuts the daemon of `folder` down when it goes, however the test ends; declared after the
// fixture whose daemon it ends, so that it goes while the daemon's folder is still there.
struct DaemonShutdown {
  std::filesystem::path folder;
  ~DaemonShutdown() {
    pty_daemon::DaemonHost host(folder);
    pty_daemon::shutdown_daemon(host);
  }
};

// The daemon serving `folder`, found by its command line; none when no such process runs.
std::optional<pid_t> daemon_pid(const std::filesystem::path& folder) {
  const std::string wanted = std::string("--pty-daemon") + '\0' + folder.string() + '\0';
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string line = vesk::testing::read_proc_file(entry.path() / "cmdline");
    if (line.ends_with(wanted)) return static_cast<pid_t>(std::stol(name));
  }
  return std::nullopt;
}

TEST(TerminalCommands, ADaemonThatGoesAwayEndsItsSessionsAsTheTerminalProcessEnding) {
  Terminals terminals(true);
  DaemonShutdown guard{terminals.daemon_folder};
  const std::string id = terminals.create();
  const std::optional<pid_t> daemon = daemon_pid(terminals.daemon_folder);
  ASSERT_TRUE(daemon);
  ASSERT_EQ(::kill(*daemon, SIGKILL), 0);
  const auto exit = terminals.exit_of(id);
  ASSERT_TRUE(exit);
  EXPECT_EQ(json::to_string(*exit),
            R"({"id":")" + id + R"(","exitCode":null,"reconnectable":false,"processLost":true})");
  const ipc::Reply status = terminals.call("pty_daemon_status", "{}");
  EXPECT_EQ(*status.value.get("state"), json::Value("degraded"));
}

TEST(TerminalQuit, AStartThatFailsAfterTheTerminalsLeavesTheirDaemonSessionsRunning) {
  struct Case {
    bool start_fails;
    bool kept;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.start_fails ? "failed start" : "start that went through");
    testing::TempDir data;
    Terminals terminals(true, data.path());
    DaemonShutdown guard{terminals.daemon_folder};
    const std::string id = terminals.create();
    ASSERT_TRUE(terminals.manager->find_session(id)->daemon_backed);
    auto rest = [&] {
      if (c.start_fails) throw std::runtime_error("the settings could not be read");
    };
    if (c.start_fails) {
      EXPECT_THROW(keep_terminals_if_start_fails(terminals.harness().app(), rest),
                   std::runtime_error);
    } else {
      keep_terminals_if_start_fails(terminals.harness().app(), rest);
    }
    // The shutdown that follows runs the quit step.
    close_terminals_at_quit(terminals.harness().app());
    pty_daemon::DaemonHost host(terminals.daemon_folder);
    const auto held = pty_daemon::list_daemon_sessions(host);
    const auto row = persistence::read_session_record(*terminals.database, id);
    ASSERT_TRUE(row);
    if (c.kept) {
      // Running and unmarked: the next start rejoins it.
      ASSERT_TRUE(held);
      EXPECT_EQ(*held, std::vector<std::string>{id});
      EXPECT_EQ(row->ended_at, std::nullopt);
      EXPECT_FALSE(row->open_at_quit);
    } else {
      EXPECT_EQ(held, std::nullopt);
      EXPECT_TRUE(row->open_at_quit);
    }
  }
}

// A daemon that lists the sessions it is given and never answers an attach, as one that hangs
// right after it answered the list: it holds the folder's lock as the daemon's process does, so
// that its silence counts as a late answer. It counts the attaches and kills asked of it.
class HangingDaemon {
 public:
  HangingDaemon(const std::filesystem::path& folder, std::vector<std::string> ids)
      : ids_(std::move(ids)) {
    pty_daemon::prepare_private_folder(folder);
    lock_ = pty_daemon::try_lock_folder(folder);
    const std::string path = (folder / pty_daemon::kSocketFile).string();
    listener_ = pty_daemon::listen_unix(path);
    testing::write_file(folder / pty_daemon::kTokenFile, "t0ken");
    testing::write_file(folder / pty_daemon::kVersionFile,
                        pty_daemon::desktop_daemon_options().version);
    testing::write_file(folder / pty_daemon::kAddressFile, path);
    accepting_ = std::thread([this] { accept_clients(); });
  }
  ~HangingDaemon() {
    stop_ = true;
    accepting_.join();
    {
      std::lock_guard lock(mutex_);
      for (const auto& connection : connections_) ::shutdown(connection->get(), SHUT_RDWR);
    }
    for (std::thread& thread : serving_) thread.join();
  }
  std::map<std::string, int> attaches() {
    std::lock_guard lock(mutex_);
    return attaches_;
  }
  int kills() {
    std::lock_guard lock(mutex_);
    return kills_;
  }

 private:
  void accept_clients() {
    while (!stop_) {
      if (auto accepted = pty_daemon::accept_unix(listener_.get())) {
        auto connection = std::make_shared<pty_daemon::Fd>(std::move(*accepted));
        std::lock_guard lock(mutex_);
        connections_.push_back(connection);
        serving_.emplace_back([this, connection] { serve(connection->get()); });
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
  }
  void serve(int fd) {
    pty_daemon::LineReader reader(fd);
    std::string line;
    while (reader.next(line) == pty_daemon::LineReader::Status::Line) {
      std::optional<pty_daemon::Request> request;
      try {
        request = pty_daemon::parse_daemon_request(line);
      } catch (const std::exception&) {
        continue;
      }
      std::optional<pty_daemon::Message> reply;
      if (std::holds_alternative<pty_daemon::request::Hello>(*request)) {
        reply = pty_daemon::message::Ok{};
      } else if (std::holds_alternative<pty_daemon::request::List>(*request)) {
        reply = pty_daemon::message::Sessions{ids_};
      } else if (const auto* attach = std::get_if<pty_daemon::request::Attach>(&*request)) {
        std::lock_guard lock(mutex_);
        ++attaches_[attach->id];
      } else if (std::holds_alternative<pty_daemon::request::Kill>(*request)) {
        std::lock_guard lock(mutex_);
        ++kills_;
      }
      if (reply) pty_daemon::send_all(fd, pty_daemon::serialize_daemon_message(*reply) + "\n");
    }
  }

  const std::vector<std::string> ids_;
  std::optional<pty_daemon::FolderLock> lock_;
  pty_daemon::Fd listener_;
  std::atomic<bool> stop_{false};
  std::thread accepting_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<pty_daemon::Fd>> connections_;
  std::vector<std::thread> serving_;
  std::map<std::string, int> attaches_;
  int kills_ = 0;
};

// Rows whose daemon answers the list but never an attach share one wait for it at the start: once
// it ran out the rows after are not tried, and every row is left running (never ended) and the
// daemon's other session alive, for the next start.
TEST(TerminalRejoin, ADaemonThatHangsAfterItsListHasOneWaitForAllTheRows) {
  testing::TempDir data;
  Terminals terminals(true, data.path());
  const std::vector<std::string> rows = {"row-a", "row-b", "row-c"};
  for (size_t i = 0; i < rows.size(); ++i) {
    persistence::SessionRecord record;
    record.id = rows[i];
    record.worktree_path = terminals.work.path().string();
    record.shell = "/bin/sh";
    record.started_at = 1000 + static_cast<int64_t>(i);
    persistence::insert_session_record(*terminals.database, record);
  }
  HangingDaemon daemon(terminals.daemon_folder, {"row-a", "row-b", "row-c", "stray"});
  terminals.manager->rejoin_terminals({}, 1s);
  // The first row's one attach outlasts the wait.
  EXPECT_EQ(daemon.attaches(), (std::map<std::string, int>{{"row-a", 1}}));
  EXPECT_EQ(daemon.kills(), 0);
  for (const std::string& id : rows) {
    const auto row = persistence::read_session_record(*terminals.database, id);
    ASSERT_TRUE(row) << id;
    EXPECT_EQ(row->ended_at, std::nullopt) << id;
  }
}

// Host terminals on one host, "h1", that count what the rejoin asks of it.
class CountingHostTerminals : public NoHostTerminals {
 public:
  std::optional<std::string> host_of(const std::string&) override { return "h1"; }
  std::vector<std::string> host_sessions(const std::string&) override {
    ++lists;
    return {};
  }
  void connect(const std::string&) override { ++connects; }
  int lists = 0;
  int connects = 0;
};

// A host where team members work but no recorded session runs gets a connection at start, once,
// and is asked for nothing.
TEST(TerminalRejoin, ATeamHostWithoutSessionsIsOnlyConnected) {
  testing::TempDir data;
  Terminals terminals(false, data.path());
  auto ssh = std::make_shared<CountingHostTerminals>();
  terminals.manager->set_ssh_terminals(ssh);
  terminals.database->run([](core::sqlite::Connection& db) {
    for (const char* id : {"m1", "m2"}) {
      db.exec(
          std::string("INSERT INTO team_members (id, worktree, kind, role, harness, session_id) "
                      "VALUES ('") +
          id + "', 'vesk-ssh://00000000-0000-4000-8000-00000000000" + id[1] +
          "', 'agent', 'worker', 'claude', 's-" + id + "')");
    }
  });
  terminals.manager->rejoin_terminals({}, 1s);
  EXPECT_EQ(ssh->connects, 1);
  EXPECT_EQ(ssh->lists, 0);
}

// PATH with a folder in front, for one test.
class PathInFront {
 public:
  explicit PathInFront(const std::filesystem::path& folder) : old_(std::getenv("PATH")) {
    ::setenv("PATH", (folder.string() + ":" + old_).c_str(), 1);
  }
  ~PathInFront() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// The agent monitor of a real session: the process probe finds a fake `claude` typed into the
// shell, hook events move its status, the user's look turns done into idle, and the agent's
// end is noticed; list_terminals and the record follow.
TEST(TerminalAgents, TheMonitorFollowsTheAgentInTheShell) {
  testing::TempDir bin;
  testing::write_file(bin.path() / "claude", "#!/bin/sh\necho claude-started\nread answer\n");
  ::chmod((bin.path() / "claude").c_str(), 0755);
  PathInFront path(bin.path());
  for (const bool daemon_on : {false, true}) {
    SCOPED_TRACE(daemon_on ? "daemon" : "in-process");
    testing::TempDir data;
    Terminals terminals(daemon_on, data.path());
    const std::string id = terminals.create();
    const std::string quoted = json::to_string(json::Value(id));
    auto status = [&](const std::string& harness, const std::string& value) {
      return R"({"id":)" + quoted + R"(,"harness":)" + harness + R"(,"status":)" + value + "}";
    };
    EXPECT_EQ(terminals.agent_of(id), "null null");

    terminals.type(id, "claude\r");
    ASSERT_TRUE(terminals.saw("agent-status-changed", status(R"("claude")", R"("unknown")")));
    EXPECT_EQ(terminals.agent_of(id), R"("claude" "unknown")");
    EXPECT_EQ(persistence::read_session_record(*terminals.database, id)->harness, "claude");

    const auto& sender = terminals.manager->find_session(id)->monitor.sender;
    for (const char* event : {"UserPromptSubmit", "Stop"}) {
      sender->send(agents::monitor_message::Hook{
          core::json::parse(std::string(R"({"hook_event_name":")") + event + R"("})"),
          HarnessId::Claude});
    }
    ASSERT_TRUE(terminals.saw("agent-status-changed", status(R"("claude")", R"("done")")));
    EXPECT_EQ(terminals.agent_of(id), R"("claude" "done")");
    ASSERT_TRUE(terminals.call("mark_agent_seen", R"({"id":)" + quoted + "}").ok);
    ASSERT_TRUE(terminals.saw("agent-status-changed", status(R"("claude")", R"("idle")")));
    EXPECT_EQ(terminals.agent_of(id), R"("claude" "idle")");

    terminals.type(id, "\r");  // the fake agent reads its line and ends
    ASSERT_TRUE(terminals.saw("agent-status-changed", status("null", "null")));
    EXPECT_EQ(terminals.agent_of(id), "null null");

    const ipc::Reply unknown = terminals.call("mark_agent_seen", R"({"id":"nope"})");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(*unknown.value.get("kind"), json::Value("terminalNotFound"));
  }
}

// A write of the lone byte Ctrl-C or Ctrl-D reaches the agent monitor as an interrupt; the same
// byte among others (a paste, two presses) does not.
TEST(TerminalAgents, OnlyALoneInterruptKeyIsNoticed) {
  Terminals terminals(false);
  const std::string id = terminals.create();
  // Control keys reach `cat` as plain bytes: they neither end nor interrupt anything.
  auto screen = std::make_shared<ScreenChannel>();
  ASSERT_TRUE(terminals.attach(id, screen).ok);
  terminals.type(id, "stty -isig -icanon; echo raw-''ready; cat > /dev/null\r");
  ASSERT_TRUE(eventually([&] { return screen->seen().find("raw-ready") != std::string::npos; }))
      << screen->seen();
  // The writes' notices come to a channel of the test's own (the output goes to the monitor).
  auto notices = std::make_shared<agents::AgentMonitorChannel>();
  terminals.manager->find_session(id)->monitor.sender =
      std::make_shared<agents::AgentMonitorSender>(notices);
  const struct {
    std::string written;
    bool interrupt;
  } cases[] = {{"\x03", true},      {"\x04", true},     {"x\x03", false},
               {"\x03\x03", false}, {"ab\x04y", false}, {"echo\r", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(json::to_string(json::Value(c.written)));
    terminals.type(id, c.written);
    agents::AgentMonitorMessage message;
    const auto received = notices->receive(0ms, message);
    EXPECT_EQ(received == agents::AgentMonitorChannel::Received::Message &&
                  std::holds_alternative<agents::monitor_message::Interrupt>(message),
              c.interrupt);
    EXPECT_NE(notices->receive(0ms, message), agents::AgentMonitorChannel::Received::Message);
  }
}

// A Codex session runs through the program's wrapper: its title comes from the fake app server
// once the thread is known, and the endpoint and token files are gone after Codex ends.
TEST(TerminalAgents, CodexTitlesComeFromItsAppServer) {
  testing::TempDir bin;
  std::filesystem::create_symlink(VESK_FAKE_CODEX, bin.path() / "codex");
  PathInFront path(bin.path());
  ::setenv("FAKE_CODEX_WAIT_LINE", "1", 1);
  testing::TempDir data;
  Terminals terminals(false, data.path());
  const std::string id = terminals.create(R"("codex")");
  auto screen = std::make_shared<ScreenChannel>();
  ASSERT_TRUE(terminals.attach(id, screen).ok);
  ASSERT_TRUE(eventually([&] {
    return screen->seen().find("codex is running") != std::string::npos;
  })) << screen->seen();
  EXPECT_EQ(screen->seen().find("Vesk: Codex App Server unavailable"), std::string::npos);
  terminals.manager->find_session(id)->monitor.sender->send(
      agents::monitor_message::CodexSession{"thread-1"});
  const std::string quoted = json::to_string(json::Value(id));
  EXPECT_TRUE(
      terminals.saw("terminal-title-changed", R"({"id":)" + quoted + R"(,"title":"Final"})"));
  EXPECT_EQ(persistence::read_session_record(*terminals.database, id)->agent_title, "Final");

  terminals.type(id, "\r");  // Codex ends; the wrapper removes what it published
  EXPECT_TRUE(eventually([&] { return std::filesystem::is_empty(terminals.codex_endpoints); }));

  // A session whose id names no endpoint file runs the command as typed.
  const std::filesystem::path log = bin.path() / "log";
  ::setenv("FAKE_CODEX_LOG", log.c_str(), 1);
  terminals.manager->open_terminal("not-a-uuid", terminals.work.path().string(), "codex --search",
                                   80, 24, owner::Standalone{});
  EXPECT_TRUE(eventually([&] {
    return std::filesystem::exists(log) && testing::read_file(log).find("direct --search") == 0;
  }));
  EXPECT_NE(testing::read_file(log).find("endpoint-var unset"), std::string::npos);
  ::unsetenv("FAKE_CODEX_LOG");
  ::unsetenv("FAKE_CODEX_WAIT_LINE");
}

// Writes an executable `claude` into `folder` that prints its arguments and waits for a line.
void write_fake_claude(const std::filesystem::path& folder) {
  testing::write_file(folder / "claude", "#!/bin/sh\necho \"claude-args:[$*]\"\nread answer\n");
  ::chmod((folder / "claude").c_str(), 0755);
}

// An agent session ended by the quit step waits, after the next start, to be restored with its
// resume id; a plain shell does not; a kept session can be closed for good; one-task workers'
// terminals and an unreadable registry are refused.
TEST(TerminalRestore, AQuitAgentSessionComesBackWithItsResumeId) {
  testing::TempDir bin;
  write_fake_claude(bin.path());
  PathInFront path(bin.path());
  testing::TempDir data;
  testing::TempDir worktree;  // outlives the first start
  std::string agent;
  {
    Terminals before(false, data.path());
    before.create();  // a plain shell: nothing to resume
    agent = before.manager
                ->open_terminal_with_new_id(worktree.path().string(), "claude", 80, 24,
                                            owner::JoinTeam{})
                .id;
    before.manager->find_session(agent)->monitor.sender->send(agents::monitor_message::Hook{
        core::json::parse(R"({"hook_event_name":"UserPromptSubmit","session_id":"conv-7"})"),
        HarnessId::Claude});
    ASSERT_TRUE(eventually([&] {
      return persistence::read_session_record(*before.database, agent)->resume_id == "conv-7";
    }));
    before.manager->prepare_quit(false);
    before.manager->close_sessions_at_quit();
  }
  auto db = persistence::open_app_database(persistence::app_database_path(data.path()));
  persistence::insert_session_record(*db, {.id = "odd",
                                           .worktree_path = "/w",
                                           .harness = "claude",
                                           .shell = "/bin/sh",
                                           .resume_id = "x; touch pwned",
                                           .started_at = 5});
  persistence::insert_session_record(*db, {.id = "kept",
                                           .worktree_path = "/w",
                                           .harness = "claude",
                                           .shell = "/bin/sh",
                                           .resume_id = "k1",
                                           .started_at = 6});
  persistence::insert_session_record(*db, {.id = "one-task",
                                           .worktree_path = "/w",
                                           .harness = "claude",
                                           .shell = "/bin/sh",
                                           .resume_id = "k2",
                                           .started_at = 7});
  for (const char* id : {"odd", "kept", "one-task"}) persistence::mark_open_at_quit(*db, id);

  Terminals after(false, data.path());
  after.manager->offer_restorable_sessions({});
  const ipc::Reply listed = after.call("list_terminals", "{}");
  std::vector<std::string> waiting;
  for (const json::Value& info : listed.value.as_array()) {
    EXPECT_EQ(*info.get("restorable"), json::Value(true));
    EXPECT_EQ(*info.get("running"), json::Value(false));
    waiting.push_back(info.get("id")->as_string());
  }
  std::sort(waiting.begin(), waiting.end());
  std::vector<std::string> expected = {agent, "kept", "odd", "one-task"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(waiting, expected);

  // Restored where it ran, typed as the agent's launch line with its resume arguments.
  auto restore = [&](const std::string& id) {
    return after.call("restore_terminal", R"({"id":")" + id + R"("})");
  };
  const ipc::Reply restored = restore(agent);
  ASSERT_TRUE(restored.ok) << json::to_string(restored.value);
  EXPECT_EQ(*restored.value.get("running"), json::Value(true));
  // What a screen shows of a session: the snapshot, then the live output.
  auto shows = [&](const std::string& id, const std::string& text) {
    auto screen = std::make_shared<ScreenChannel>();
    const ipc::Reply snapshot = after.attach(id, screen);
    EXPECT_TRUE(snapshot.ok);
    return eventually([&] {
      return (snapshot.value.get("data")->as_string() + screen->seen()).find(text) !=
             std::string::npos;
    });
  };
  EXPECT_TRUE(shows(agent, "claude-args:[--resume conv-7]"));
  const auto row = persistence::read_session_record(*db, agent);
  EXPECT_EQ(row->ended_at, std::nullopt);
  EXPECT_FALSE(row->open_at_quit);

  // A resume id that is not well formed is left out of the line.
  persistence::insert_session_record(*db, {.id = "odd2",
                                           .worktree_path = after.work.path().string(),
                                           .harness = "claude",
                                           .shell = "/bin/sh",
                                           .resume_id = "x; touch pwned",
                                           .started_at = 8});
  persistence::mark_open_at_quit(*db, "odd2");
  after.manager->offer_restorable_sessions({});
  ASSERT_TRUE(restore("odd2").ok);
  EXPECT_TRUE(shows("odd2", "claude-args:[]"));

  testing::write_file(after.home.path() / bots::kOneTaskRegistryName, R"(["one-task"])");
  ipc::testing::expect_command_cases(
      after.harness(),
      {
          {"a running session", "restore_terminal", R"({"id":")" + agent + R"("})", false,
           R"({"kind":"terminal","message":"terminal )" + agent + R"( cannot be restored"})", ""},
          {"an unknown id", "restore_terminal", R"({"id":"nope"})", false,
           R"({"kind":"terminal","message":"terminal nope cannot be restored"})", ""},
          {"a one-task worker's terminal", "restore_terminal", R"({"id":"one-task"})", false,
           R"({"kind":"internal","message":"background task failed: This worker had one-task host )"
           R"(access. Start a new worker with a fresh grant."})",
           ""},
          {"write to a waiting session", "write_terminal", R"({"id":"kept","data":"x"})", false,
           R"({"kind":"terminalNotRunning","message":"the terminal process has exited"})", ""},
          {"close a waiting session", "close_terminal", R"({"id":"kept"})", true, "null", ""},
          {"closed for good", "close_terminal", R"({"id":"kept"})", false, "", "terminalNotFound"},
      });
  EXPECT_EQ(persistence::read_session_record(*db, "kept"), std::nullopt);
  testing::write_file(after.home.path() / bots::kOneTaskRegistryName, "not json");
  const ipc::Reply broken = restore("one-task");
  EXPECT_EQ(json::to_string(broken.value),
            R"({"kind":"internal","message":"background task failed: The one-task worker )"
            R"(registry is invalid."})");
}

// Enter is pressed once the typed prompt shows more often than the count; a closed session ends
// the watcher without writing.
TEST(TerminalPrompt, EnterIsPressedOnceThePromptShows) {
  Terminals terminals(false);
  const std::string id = terminals.create();
  auto screen = std::make_shared<ScreenChannel>();
  ASSERT_TRUE(terminals.attach(id, screen).ok);
  const SubmitPacing quick{std::chrono::milliseconds(20), 100};
  terminals.type(id, "echo sub''mitted");
  // Shown once: a count of 1 asks for two showings, and the looks run out.
  EXPECT_FALSE(submit_when_echoed(terminals.manager, id, "echo sub''mitted", 1,
                                  SubmitPacing{std::chrono::milliseconds(20), 10}));
  EXPECT_EQ(screen->seen().find("submitted"), std::string::npos);
  EXPECT_TRUE(submit_when_echoed(terminals.manager, id, "echo sub''mitted", 0, quick));
  EXPECT_TRUE(eventually([&] { return screen->seen().find("\nsubmitted") != std::string::npos; }))
      << screen->seen();

  ASSERT_TRUE(terminals.call("close_terminal", R"({"id":")" + id + R"("})").ok);
  EXPECT_FALSE(submit_when_echoed(terminals.manager, id, "echo", 0, quick));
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
    EXPECT_FALSE(entry.path().string().ends_with(".partial"));  // no partial file is left
  }
}

// Each launch checks the copy; it reads the files only when either is not the file it was.
TEST(DaemonCopy, HashedOnlyWhenTheProgramOrTheCopyIsNotTheFileItWas) {
  using pty_daemon::CopyCheck;
  testing::TempDir dir;
  const auto program = dir.path() / "program";
  testing::write_file(program, "#!/bin/sh\necho the real program\n");
  const auto folder = dir.path() / "daemon";
  const auto copy = pty_daemon::daemon_copy_path(folder);
  const auto set_times = [](const std::filesystem::path& path, timespec when) {
    const timespec both[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), both, 0), 0);
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    CopyCheck expected;
  };
  const std::vector<Step> steps = {
      {"first launch", [] {}, CopyCheck::Replaced},
      {"nothing changed", [] {}, CopyCheck::Unchanged},
      {"nothing changed again", [] {}, CopyCheck::Unchanged},
      {"program touched",
       [&] {
         set_times(program, {1000, 0});
       },
       CopyCheck::Identical},
      {"after that check", [] {}, CopyCheck::Unchanged},
      {"program rebuilt",
       [&] { testing::write_file(program, "#!/bin/sh\necho the next program\n"); },
       CopyCheck::Replaced},
      // Same size, other bytes, times set back: its change time still gives it away.
      {"copy planted in place",
       [&] {
         struct stat st {};
         ASSERT_EQ(::stat(copy.c_str(), &st), 0);
         testing::write_file(copy, "#!/bin/sh\necho the evil program\n");
         ::chmod(copy.c_str(), 0700);
         set_times(copy, st.st_mtim);
       },
       CopyCheck::Replaced},
      {"record removed", [&] { std::filesystem::remove(copy.string() + ".checked"); },
       CopyCheck::Identical},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const pty_daemon::DaemonCopy checked = pty_daemon::check_daemon_copy(program, folder);
    EXPECT_EQ(checked.path, copy);
    EXPECT_EQ(checked.program, step.expected);
    EXPECT_EQ(checked.library, std::nullopt);
    EXPECT_EQ(testing::read_file(copy), testing::read_file(program));
  }
}

// A host's text that quotes a NUL reaches the front end whole.
TEST(TerminalErrors, AHostTextIsAnsweredWhole) {
  const std::string said = std::string("no session a") + '\0' + "b";
  EXPECT_EQ(TerminalError::other(said).to_app_error().message(), said);
}

}  // namespace
}  // namespace vesk::desktop::terminal
