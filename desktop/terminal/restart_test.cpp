// Terminal sessions across restarts of the real program: vesk_ide runs windowless over temporary
// folders with the daemon on, and is quit keeping or ending its sessions, or killed with SIGKILL,
// then started again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "core/json/json.hpp"
#include "core/sqlite/connection.hpp"
#include "desktop/bots/registry/one_task_registry.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/persistence/terminal_sessions.hpp"
#include "desktop/terminal/kept_agent_status.hpp"
#include "desktop/terminal/output_channels.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "pty_daemon/history.hpp"
#include "testing/eventually.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::terminal {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace std::chrono_literals;
using testing::RunningIde;

using vesk::testing::eventually;

std::string json_text(const std::string& text) {
  return json::to_string(json::Value(text));
}

// Holds a process still (SIGSTOP) until `go_on` or `go_on_after`'s delay, and at the latest until
// the end of its scope, so that a test that fails meanwhile leaves nothing stopped. The end of the
// scope waits for the delay, unless an exception leaves it.
class Held {
 public:
  explicit Held(pid_t pid) : pid_(pid), exceptions_(std::uncaught_exceptions()) {
    ::kill(pid_, SIGSTOP);
  }
  ~Held() {
    if (timer_.joinable()) {
      if (std::uncaught_exceptions() > exceptions_) timer_.request_stop();
      timer_.join();
    }
    go_on();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  void go_on() {
    if (!gone_on_.exchange(true)) ::kill(pid_, SIGCONT);
  }
  // Lets the process go on after `delay`, from a thread of its own.
  void go_on_after(std::chrono::milliseconds delay) {
    timer_ = std::jthread([this, delay](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      never.wait_for(lock, stop, delay, [] { return false; });
      go_on();
    });
  }

 private:
  const pid_t pid_;
  const int exceptions_;
  std::atomic<bool> gone_on_{false};
  std::jthread timer_;
};

// Standard output of `command` run through the shell.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

class Restarts : public ::testing::Test {
 protected:
  Restarts() : folders(testing::IdeFolders::under(root.path())) {
    testing::write_file(folders.home / "config.json", R"({"terminal":{"ptyDaemon":true}})");
    // The fake agent prints the arguments it got and waits for a line.
    testing::write_file(bin / "claude", "#!/bin/sh\necho \"claude-args:[$*]\"\nread answer\n");
    ::chmod((bin / "claude").c_str(), 0755);
    env = {{"PATH", bin.path().string() + ":" + std::getenv("PATH")}, {"SHELL", "/bin/sh"}};
  }
  ~Restarts() override {
    // The folders go with the test: a failure shows what the program wrote.
    if (HasFailure()) {
      for (const fs::path& log : {root.path() / "stderr.log", folders.home / "logs" / "vesk.log"}) {
        std::error_code ec;
        if (!fs::exists(log, ec)) continue;
        const std::string text = testing::read_file(log);
        std::printf("== %s (its last 8 KiB)\n%s\n", log.filename().c_str(),
                    text.substr(text.size() > 8192 ? text.size() - 8192 : 0).c_str());
      }
    }
    pty_daemon::DaemonHost host(daemon_folder());
    pty_daemon::shutdown_daemon(host);
  }

  std::unique_ptr<RunningIde> start() {
    return std::make_unique<RunningIde>(VESK_IDE_PATH, folders, env);
  }
  fs::path daemon_folder() const { return folders.home / "daemon" / "pty-v1"; }

  std::string create(RunningIde& ide, const std::string& command_json) {
    const json::Value reply =
        ide.call("create_terminal", R"({"worktreePath":)" + json_text(work.path().string()) +
                                        R"(,"cols":80,"rows":24,"command":)" + command_json + "}");
    EXPECT_EQ(*reply.get("ok"), json::Value(true)) << json::to_string(reply);
    return reply.get("data")->get("id")->as_string();
  }
  // Attaches the session's output to channel `channel`; whether the program took it.
  bool attach(RunningIde& ide, const std::string& id, int channel) {
    const json::Value reply =
        ide.call("terminal_attach", R"({"id":)" + json_text(id) + R"(,"onOutput":"__CHANNEL__:)" +
                                        std::to_string(channel) + R"("})");
    return *reply.get("ok") == json::Value(true);
  }
  // What a screen that attaches now is given to draw first.
  std::string screen(RunningIde& ide, const std::string& id) {
    const json::Value reply = ide.call(
        "terminal_attach", R"({"id":)" + json_text(id) + R"(,"onOutput":"__CHANNEL__:1"})");
    if (*reply.get("ok") != json::Value(true)) return "(" + json::to_string(reply) + ")";
    return reply.get("data")->get("data")->as_string();
  }
  bool shows(RunningIde& ide, const std::string& id, const std::string& text) {
    return eventually([&] { return screen(ide, id).find(text) != std::string::npos; });
  }
  // list_terminals by id: "running", "restorable" or "ended".
  std::map<std::string, std::string> listed(RunningIde& ide) {
    std::map<std::string, std::string> states;
    const json::Value reply = ide.call("list_terminals", "{}");
    for (const json::Value& info : reply.get("data")->as_array()) {
      const bool running = *info.get("running") == json::Value(true);
      const bool restorable = *info.get("restorable") == json::Value(true);
      states[info.get("id")->as_string()] = running      ? "running"
                                            : restorable ? "restorable"
                                                         : "ended";
    }
    return states;
  }
  // list_terminals' startedAt of one session as JSON text, or "" when it is not listed.
  std::string listed_start(RunningIde& ide, const std::string& id) {
    const json::Value reply = ide.call("list_terminals", "{}");
    for (const json::Value& info : reply.get("data")->as_array()) {
      if (info.get("id")->as_string() == id) return json::to_string(*info.get("startedAt"));
    }
    return "";
  }
  std::optional<persistence::SessionRecord> row(const std::string& id) {
    auto db = persistence::open_app_database(
        persistence::app_database_path(folders.data / "dev.vesk.ide"));
    return persistence::read_session_record(*db, id);
  }
  // How many statuses the daemon keeps for the session, read from its history file.
  // The payload of the newest status the daemon keeps for the session, or "" while it keeps none.
  std::string last_kept_status(const std::string& id) {
    auto db = core::sqlite::Connection::open(daemon_folder() / pty_daemon::kHistoryFileName,
                                             {.read_only = true});
    db.set_busy_timeout(std::chrono::seconds(2));
    auto last = db.prepare(
        "SELECT payload FROM events WHERE session = ?1 AND harness = ?2 ORDER BY seq DESC LIMIT 1");
    last.bind_all(id, std::string(kKeptStatusEvent));
    return last.step() ? last.text(0) : std::string();
  }
  std::vector<std::string> daemon_sessions() {
    pty_daemon::DaemonHost host(daemon_folder());
    return pty_daemon::list_daemon_sessions(host).value_or(std::vector<std::string>{});
  }
  void quit(std::unique_ptr<RunningIde>& ide, bool keep) {
    const json::Value reply = ide->call(
        "prepare_quit", std::string(R"({"keepSessions":)") + (keep ? "true" : "false") + "}");
    EXPECT_EQ(*reply.get("ok"), json::Value(true));
    const int status = ide->stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ide.reset();
  }

  testing::TempDir root;
  testing::TempDir work;
  testing::TempDir bin;
  testing::IdeFolders folders;
  std::vector<std::pair<std::string, std::string>> env;
};

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// One table of restarts, in sequence over the same folders:
//   quit keeping   -> running rows reattached with their screen (also by a daemon of another
//                     release), kept hook events replayed, a gone row ended and marked, an
//                     outside session adopted, an orphan killed, a one-task worker's ended;
//   kill -9        -> every session reattached again, its screen intact;
//   quit ending    -> a plain shell is not restorable, the agent comes back with its resume id;
//   broken one-task registry -> no rejoin, the program starts.
TEST_F(Restarts, SessionsOutliveTheProgram) {
  std::string shell, agent, gone, worker, outside;
  {
    auto ide = start();
    shell = create(*ide, "null");
    agent = create(*ide, R"("claude")");
    gone = create(*ide, "null");
    worker = create(*ide, "null");
    ide->call("write_terminal", R"({"id":)" + json_text(shell) + R"(,"data":"echo kept-one\r"})");
    ASSERT_TRUE(shows(*ide, shell, "\nkept-one"));
    ASSERT_TRUE(shows(*ide, agent, "claude-args:[]"));
    quit(ide, true);
  }
  // The rejoins below come at least a second after the sessions started.
  std::this_thread::sleep_for(1100ms);

  // While no program runs: the agent's hook event is kept by the daemon, one session ends, one
  // is started from the command line and one has no row at all.
  pty_daemon::DaemonHost host(daemon_folder());
  ASSERT_EQ(
      pty_daemon::send_daemon_request(
          host,
          pty_daemon::request::Event{
              agent, "claude", R"({"hook_event_name":"UserPromptSubmit","session_id":"conv-9"})"}),
      std::nullopt);
  ASSERT_EQ(pty_daemon::send_daemon_request(host, pty_daemon::request::Kill{gone}), std::nullopt);
  ASSERT_TRUE(eventually([&] { return !contains(daemon_sessions(), gone); }));
  outside = output_of("VESK_HOME='" + folders.home.string() + "' XDG_RUNTIME_DIR='" +
                      folders.run.string() + "' '" + VESK_IDE_PATH + "' --pty-session '" +
                      work.path().string() + "' echo 'outside  hi'");
  ASSERT_EQ(outside.size(), 37u) << outside;
  outside.pop_back();
  pty_daemon::SessionStart orphan_start;
  orphan_start.cwd = work.path().string();
  orphan_start.program = "/bin/sh";
  pty_daemon::spawn_daemon_session(daemon_folder(), "orphan", orphan_start);
  ASSERT_TRUE(contains(daemon_sessions(), "orphan"));

  // A daemon of another release that still holds sessions keeps running.
  testing::write_file(daemon_folder() / pty_daemon::kVersionFile, "0.9.0");
  // A one-task worker's terminal is not rejoined: the start-up sweep of its host ends it.
  testing::write_file(folders.home / bots::kOneTaskRegistryName, "[" + json_text(worker) + "]");

  {
    SCOPED_TRACE("after quitting and keeping");
    auto ide = start();
    EXPECT_EQ(listed(*ide), (std::map<std::string, std::string>{
                                {shell, "running"}, {agent, "running"}, {outside, "running"}}));
    EXPECT_TRUE(shows(*ide, shell, "\nkept-one"));
    EXPECT_TRUE(shows(*ide, outside, "outside  hi"));
    EXPECT_TRUE(eventually([&] { return row(agent)->resume_id == "conv-9"; }));
    EXPECT_TRUE(row(gone)->ended_at.has_value());
    EXPECT_TRUE(row(gone)->open_at_quit);
    EXPECT_EQ(row(outside)->worktree_path, work.path().string());
    EXPECT_TRUE(eventually([&] { return !contains(daemon_sessions(), "orphan"); }));
    EXPECT_TRUE(eventually([&] { return !contains(daemon_sessions(), worker); }));
    EXPECT_TRUE(row(worker)->ended_at.has_value());
    EXPECT_EQ(testing::read_file(folders.home / bots::kOneTaskRegistryName), "[]");
    ide->stop(SIGKILL);
  }
  {
    SCOPED_TRACE("after kill -9");
    auto ide = start();
    EXPECT_EQ(listed(*ide), (std::map<std::string, std::string>{
                                {shell, "running"}, {agent, "running"}, {outside, "running"}}));
    EXPECT_TRUE(shows(*ide, shell, "\nkept-one"));
    ide->call("write_terminal", R"({"id":)" + json_text(shell) + R"(,"data":"echo after-kill\r"})");
    EXPECT_TRUE(shows(*ide, shell, "\nafter-kill"));
    // A rejoined session keeps the start it had, not the time it was rejoined.
    EXPECT_EQ(listed_start(*ide, shell), std::to_string(row(shell)->started_at));
    quit(ide, false);
  }
  EXPECT_TRUE(row(agent)->open_at_quit);
  EXPECT_TRUE(eventually([&] { return !pty_daemon::lock_daemon_folder(daemon_folder()); }));
  {
    SCOPED_TRACE("after quitting and ending");
    auto ide = start();
    EXPECT_EQ(listed(*ide), (std::map<std::string, std::string>{{agent, "restorable"}}));
    EXPECT_TRUE(row(shell)->ended_at.has_value());
    const json::Value restored =
        ide->call("restore_terminal", R"({"id":)" + json_text(agent) + "}");
    ASSERT_EQ(*restored.get("ok"), json::Value(true)) << json::to_string(restored);
    EXPECT_TRUE(shows(*ide, agent, "claude-args:[--resume conv-9]"));
    quit(ide, true);
  }
  testing::write_file(folders.home / bots::kOneTaskRegistryName, "not json");
  {
    SCOPED_TRACE("with a broken one-task registry");
    auto ide = start();
    EXPECT_TRUE(listed(*ide).empty());
    EXPECT_EQ(row(agent)->ended_at, std::nullopt);
    EXPECT_TRUE(contains(daemon_sessions(), agent));
  }
}

constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";

// The output frames of one screen channel and the exits reported, gathered from the frames that
// arrive while the test's calls wait for their replies.
struct ScreenWatch {
  explicit ScreenWatch(uint32_t c) : channel(c) {}

  void take(std::string_view frame, bool binary) {
    if (!binary) {
      if (frame.find(R"("terminal-exit")") != std::string_view::npos) exits.emplace_back(frame);
      return;
    }
    uint32_t frame_channel = 0;
    if (frame.size() < 13) return;
    std::memcpy(&frame_channel, frame.data() + 1, 4);
    if (frame_channel != channel) return;
    uint32_t seq = 0;
    std::memcpy(&seq, frame.data() + 9, 4);
    std::string_view bytes = frame.substr(13);  // kind, channel, index, output number
    if (bytes.starts_with(kInputFailureMark)) {
      input_failures.emplace_back(bytes.substr(1));
      return;
    }
    if (bytes.starts_with(kScreenMark)) {
      ++screens;
      bytes.remove_prefix(1);
      if (!bytes.starts_with(pty_daemon::kScreenReset)) ++unreset_screens;
    } else {
      if (bytes.starts_with(pty_daemon::kScreenReset)) ++unmarked_resets;
      // An old query reaches the page only inside a screen, which it replays without answering.
      if (bytes.find(kDeviceAttributesQuery) != std::string_view::npos) ++live_queries;
      // Output follows the output or screen before it without a gap.
      if (last_seq && seq != *last_seq + 1) ++gaps;
    }
    last_seq = seq;
    tail.append(bytes);
    if (tail.size() > (1u << 20)) tail.erase(0, tail.size() - 65536);
  }
  // Pumps frames until the channel's output shows `text` (once).
  bool shows(RunningIde& ide, const std::string& text) {
    const bool seen = eventually([&] {
      ide.call("list_terminals", "{}");
      return tail.find(text) != std::string::npos;
    });
    tail.clear();
    return seen;
  }

  const uint32_t channel;
  std::string tail;
  int screens = 0;          // frames marked as a whole screen
  int unreset_screens = 0;  // of them, those that do not begin with a reset
  int unmarked_resets = 0;  // output frames that begin with a reset: a screen sent as output
  int live_queries = 0;     // device-attributes queries in output frames
  int gaps = 0;             // output frames that do not follow the frame before them
  std::optional<uint32_t> last_seq;
  std::vector<std::string> exits;
  std::vector<std::string> input_failures;  // the texts of failed writes the page is to say
};

// A terminal whose program was held still (as a busy or suspended machine holds it) while a long
// output filled the daemon's queue for it: the daemon cuts the link off, the terminal attaches
// again and goes on, its screen shows the end of the output, it takes input, no exit is
// reported, and a restart that keeps sessions rejoins it.
TEST_F(Restarts, ATerminalCutOffByItsDaemonAttachesAgain) {
  std::string shell;
  {
    auto ide = start();
    ScreenWatch watch(7);
    ide->on_frame = [&](std::string_view frame, bool binary) { watch.take(frame, binary); };
    shell = create(*ide, "null");
    ASSERT_TRUE(attach(*ide, shell, 7));
    ide->call("write_terminal", R"({"id":)" + json_text(shell) +
                                    R"(,"data":"seq 1 6000000; echo END-$((20+22))\r"})");
    ::kill(ide->pid(), SIGSTOP);
    std::this_thread::sleep_for(4s);
    ::kill(ide->pid(), SIGCONT);
    EXPECT_TRUE(watch.shows(*ide, "\n6000000\r\nEND-42"));
    const std::string notice = "terminal session " + shell + " fell behind its daemon and attached";
    EXPECT_NE(testing::read_file(folders.home / "logs" / "vesk.log").find(notice),
              std::string::npos);
    ide->call("write_terminal",
              R"({"id":)" + json_text(shell) + R"(,"data":"echo typed-$((3+4))\r"})");
    EXPECT_TRUE(watch.shows(*ide, "\ntyped-7"));
    EXPECT_EQ(listed(*ide), (std::map<std::string, std::string>{{shell, "running"}}));
    EXPECT_EQ(watch.exits, std::vector<std::string>{});
    // A fresh screen travels as a screen, for the page to replay: never as output.
    EXPECT_EQ(watch.unmarked_resets, 0);
    EXPECT_EQ(watch.unreset_screens, 0);
    quit(ide, true);
  }
  EXPECT_EQ(row(shell)->ended_at, std::nullopt);
  auto ide = start();
  EXPECT_EQ(listed(*ide), (std::map<std::string, std::string>{{shell, "running"}}));
  ide->call("write_terminal", R"({"id":)" + json_text(shell) + R"(,"data":"echo rejoined\r"})");
  EXPECT_TRUE(shows(*ide, shell, "\nrejoined"));
}

// The terminal daemon of `folder`: the process started with "--pty-daemon" and that folder.
pid_t daemon_pid(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline;
    try {
      cmdline = testing::read_file(entry.path() / "cmdline");
    } catch (const std::exception&) {
      continue;
    }
    if (cmdline.find(std::string("--pty-daemon\0", 13) + folder.string() + '\0') !=
        std::string::npos) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return -1;
}

// The program cut off by its daemon (held still during a long output) attaches again while the
// daemon itself is held: 150 lines typed meanwhile, 10 ms apart, reach the shell in order.
TEST_F(Restarts, KeysTypedThroughAHeldReattachArriveInOrder) {
  auto ide = start();
  ScreenWatch watch(7);
  ide->on_frame = [&](std::string_view frame, bool binary) { watch.take(frame, binary); };
  const std::string shell = create(*ide, "null");
  ASSERT_TRUE(attach(*ide, shell, 7));
  const fs::path keys = work.path() / "keys.txt";
  ide->call("write_terminal", R"({"id":)" + json_text(shell) + R"(,"data":)" +
                                  json_text("seq 1 6000000; cat > '" + keys.string() + "'\r") +
                                  "}");
  const pid_t daemon = daemon_pid(daemon_folder());
  ASSERT_GT(daemon, 0);
  std::optional<Held> held_program(ide->pid());
  std::this_thread::sleep_for(4s);
  Held held_daemon(daemon);
  held_program.reset();
  std::string typed;
  for (int line = 1; line <= 150; ++line) {
    const std::string text = "line-" + std::to_string(line);
    const json::Value reply =
        ide->call("write_terminal",
                  R"({"id":)" + json_text(shell) + R"(,"data":)" + json_text(text + "\r") + "}");
    EXPECT_EQ(*reply.get("ok"), json::Value(true)) << json::to_string(reply);
    typed += text + "\n";
    if (line == 75) held_daemon.go_on();
    std::this_thread::sleep_for(10ms);
  }
  ide->call("write_terminal", R"({"id":)" + json_text(shell) + R"(,"data":"\u0004"})");
  EXPECT_TRUE(eventually([&] {
    ide->call("list_terminals", "{}");
    return fs::exists(keys) && testing::read_file(keys) == typed;
  }));
  EXPECT_EQ(testing::read_file(keys), typed);
  EXPECT_EQ(listed(*ide), (std::map<std::string, std::string>{{shell, "running"}}));
  EXPECT_EQ(watch.exits, std::vector<std::string>{});
}

// A Ctrl-C typed while the program attaches again after a cut-off stops the flood that caused it.
TEST_F(Restarts, ACtrlCTypedDuringAReattachStopsAFlood) {
  auto ide = start();
  ScreenWatch watch(7);
  ide->on_frame = [&](std::string_view frame, bool binary) { watch.take(frame, binary); };
  const std::string shell = create(*ide, "null");
  ASSERT_TRUE(attach(*ide, shell, 7));
  ide->call("write_terminal", R"({"id":)" + json_text(shell) + R"(,"data":"yes flood\r"})");
  ::kill(ide->pid(), SIGSTOP);
  std::this_thread::sleep_for(4s);
  ::kill(ide->pid(), SIGCONT);
  const json::Value reply =
      ide->call("write_terminal", R"({"id":)" + json_text(shell) + R"(,"data":"\u0003"})");
  EXPECT_EQ(*reply.get("ok"), json::Value(true)) << json::to_string(reply);
  ide->call("write_terminal",
            R"({"id":)" + json_text(shell) + R"(,"data":"echo stopped-$((3+4))\r"})");
  // The typed line shows as "stopped-$((3+4))" until the shell runs it.
  EXPECT_TRUE(watch.shows(*ide, "stopped-7"));
  EXPECT_EQ(watch.exits, std::vector<std::string>{});
}

// A daemon held for 8 seconds while the program attaches again after a cut-off is a late daemon,
// not a gone one: the session goes on, reports no end, and a restart rejoins it, also when the
// daemon is held for 5 seconds as the program starts.
TEST_F(Restarts, ADaemonHeldDuringAReattachKeepsItsSession) {
  std::string shell;
  pid_t daemon = -1;
  {
    auto ide = start();
    ScreenWatch watch(7);
    ide->on_frame = [&](std::string_view frame, bool binary) { watch.take(frame, binary); };
    shell = create(*ide, "null");
    ASSERT_TRUE(attach(*ide, shell, 7));
    ide->call("write_terminal", R"({"id":)" + json_text(shell) +
                                    R"(,"data":"seq 1 6000000; echo END-$((20+22))\r"})");
    daemon = daemon_pid(daemon_folder());
    ASSERT_GT(daemon, 0);
    ::kill(ide->pid(), SIGSTOP);
    std::this_thread::sleep_for(7s);
    ::kill(daemon, SIGSTOP);
    ::kill(ide->pid(), SIGCONT);
    std::this_thread::sleep_for(8s);
    ::kill(daemon, SIGCONT);
    EXPECT_TRUE(watch.shows(*ide, "\n6000000\r\nEND-42"));
    ide->call("write_terminal",
              R"({"id":)" + json_text(shell) + R"(,"data":"echo typed-$((3+4))\r"})");
    EXPECT_TRUE(watch.shows(*ide, "\ntyped-7"));
    EXPECT_EQ(listed(*ide), (std::map<std::string, std::string>{{shell, "running"}}));
    EXPECT_EQ(watch.exits, std::vector<std::string>{});
    quit(ide, true);
  }
  EXPECT_EQ(row(shell)->ended_at, std::nullopt);
  std::unique_ptr<RunningIde> ide;
  {
    Held held(daemon);
    held.go_on_after(5s);
    ide = start();
  }
  EXPECT_EQ(listed(*ide), (std::map<std::string, std::string>{{shell, "running"}}));
  ide->call("write_terminal", R"({"id":)" + json_text(shell) + R"(,"data":"echo rejoined\r"})");
  EXPECT_TRUE(shows(*ide, shell, "\nrejoined"));
}

// A program that ends while its terminal is cut off from the daemon (the program held still for
// 12 seconds): the daemon waits to tell the exit, and the terminal shows the end of the output
// and reports the exit code.
TEST_F(Restarts, AProgramThatEndsDuringACutOffReportsItsCode) {
  auto ide = start();
  ScreenWatch watch(7);
  ide->on_frame = [&](std::string_view frame, bool binary) { watch.take(frame, binary); };
  const std::string shell = create(*ide, "null");
  ASSERT_TRUE(attach(*ide, shell, 7));
  ide->call("write_terminal", R"({"id":)" + json_text(shell) +
                                  R"(,"data":"seq 1 6000000; echo END-$((20+22)); exit 3\r"})");
  ::kill(ide->pid(), SIGSTOP);
  std::this_thread::sleep_for(12s);
  ::kill(ide->pid(), SIGCONT);
  EXPECT_TRUE(watch.shows(*ide, "\n6000000\r\nEND-42"));
  EXPECT_TRUE(eventually([&] {
    ide->call("list_terminals", "{}");
    return !watch.exits.empty();
  }));
  ASSERT_EQ(watch.exits.size(), 1u);
  EXPECT_NE(watch.exits[0].find(R"("exitCode":3,)"), std::string::npos) << watch.exits[0];
  EXPECT_NE(watch.exits[0].find(R"("processLost":false)"), std::string::npos) << watch.exits[0];
}

// A page that stops reading while a long output goes on costs it the backlog, not the desktop's
// memory: it is sent one fresh screen (after a screen reset) and the output after it.
TEST_F(Restarts, APageThatStopsReadingGetsAFreshScreen) {
  auto ide = start();
  ScreenWatch watch(8);
  ide->on_frame = [&](std::string_view frame, bool binary) { watch.take(frame, binary); };
  const std::string shell = create(*ide, "null");
  ASSERT_TRUE(attach(*ide, shell, 8));
  // The call's reply is read; the frames after it wait while the output runs.
  ide->call("write_terminal", R"({"id":)" + json_text(shell) +
                                  R"(,"data":"seq 1 8000000; echo END-$((20+22))\r"})");
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(watch.shows(*ide, "\n8000000\r\nEND-42"));
  EXPECT_GE(watch.screens, 1);
  EXPECT_EQ(watch.unmarked_resets, 0);
  EXPECT_EQ(watch.unreset_screens, 0);
  ide->call("write_terminal",
            R"({"id":)" + json_text(shell) + R"(,"data":"echo typed-$((3+4))\r"})");
  EXPECT_TRUE(watch.shows(*ide, "\ntyped-7"));
  EXPECT_EQ(watch.exits, std::vector<std::string>{});
}

// A page that stops reading while the daemon is held still as the fresh screen is asked of it: the
// program waits for the late daemon instead of passing on the output after the dropped backlog
// without a screen before it.
TEST_F(Restarts, AFreshScreenWaitsForAHeldDaemon) {
  auto ide = start();
  ScreenWatch watch(8);
  ide->on_frame = [&](std::string_view frame, bool binary) { watch.take(frame, binary); };
  const std::string shell = create(*ide, "null");
  ASSERT_TRUE(attach(*ide, shell, 8));
  ide->call("write_terminal", R"({"id":)" + json_text(shell) +
                                  R"(,"data":"seq 1 8000000; echo END-$((20+22))\r"})");
  std::this_thread::sleep_for(4s);
  const pid_t daemon = daemon_pid(daemon_folder());
  ASSERT_GT(daemon, 0);
  bool shown = false;
  {
    Held held(daemon);
    held.go_on_after(8s);
    shown = watch.shows(*ide, "\n8000000\r\nEND-42");
  }
  EXPECT_TRUE(shown);
  EXPECT_GE(watch.screens, 1);
  EXPECT_EQ(watch.gaps, 0);
  ide->call("write_terminal",
            R"({"id":)" + json_text(shell) + R"(,"data":"echo typed-$((3+4))\r"})");
  EXPECT_TRUE(watch.shows(*ide, "\ntyped-7"));
  EXPECT_EQ(watch.exits, std::vector<std::string>{});
}

// A key the daemon cannot carry out after the program took it (the session was killed in the
// daemon while its shell ignores the hang-up) is said on the page once for the run of such keys,
// as a write that fails at once is, though the program's write call went through.
TEST_F(Restarts, AWriteTheDaemonRefusesIsSaidOnThePage) {
  auto ide = start();
  ScreenWatch watch(7);
  ide->on_frame = [&](std::string_view frame, bool binary) { watch.take(frame, binary); };
  const std::string shell = create(*ide, "null");
  ASSERT_TRUE(attach(*ide, shell, 7));
  ide->call("write_terminal",
            R"({"id":)" + json_text(shell) + R"(,"data":"trap '' HUP; echo trapped-$((1+1))\r"})");
  ASSERT_TRUE(watch.shows(*ide, "\ntrapped-2"));
  pty_daemon::DaemonHost host(daemon_folder());
  ASSERT_EQ(pty_daemon::send_daemon_request(host, pty_daemon::request::Kill{shell}), std::nullopt);
  for (const char* key : {"a", "b"}) {
    const json::Value reply = ide->call(
        "write_terminal", R"({"id":)" + json_text(shell) + R"(,"data":")" + key + R"("})");
    EXPECT_EQ(*reply.get("ok"), json::Value(true)) << json::to_string(reply);
  }
  // The session ends once the daemon's hang-up gives way to a kill.
  EXPECT_TRUE(eventually([&] {
    ide->call("list_terminals", "{}");
    return !watch.exits.empty();
  }));
  EXPECT_EQ(watch.input_failures,
            std::vector<std::string>{"terminal I/O failed: no session " + shell});
}

// A full-screen program that drew more than the daemon keeps: after a restart the screen still
// has the shell's lines from before it, under the program's, so that quitting it shows them.
TEST_F(Restarts, AFullScreenProgramKeepsTheLinesBeforeItAcrossAReattach) {
  auto ide = start();
  ScreenWatch watch(9);
  ide->on_frame = [&](std::string_view frame, bool binary) { watch.take(frame, binary); };
  const std::string shell = create(*ide, "null");
  ASSERT_TRUE(attach(*ide, shell, 9));
  // About 2 MiB of redraws, then a last line to wait for.
  const std::string vim =
      "vim -u NONE -N -i NONE -c 'for i in range(30000) | call setline(1, "
      "repeat(nr2char(97 + i % 26), 70)) | redraw | endfor | call setline(1, \"vim-\" . "
      "\"done\") | redraw'";
  ide->call("write_terminal", R"({"id":)" + json_text(shell) + R"(,"data":)" +
                                  json_text("echo before-vim-$((6*7)); " + vim + "\r") + "}");
  ASSERT_TRUE(watch.shows(*ide, "vim-done"));
  ide->on_frame = nullptr;
  quit(ide, true);
  ide = start();
  const std::string drawn = screen(*ide, shell);
  const size_t before = drawn.find("before-vim-42");
  ASSERT_NE(before, std::string::npos) << drawn.substr(0, 400);
  EXPECT_LT(before, drawn.find("\x1b[?1049h"));
  EXPECT_NE(drawn.find("vim-done", before), std::string::npos);
  ide->call("write_terminal", R"({"id":)" + json_text(shell) + R"(,"data":":q!\r"})");
  ASSERT_TRUE(shows(*ide, shell, "\x1b[?1049l"));
  ide->call("write_terminal",
            R"({"id":)" + json_text(shell) + R"(,"data":"echo after-$((1+2))\r"})");
  EXPECT_TRUE(shows(*ide, shell, "\nafter-3"));
  // A screen attached now replays the lines under the program's, then its leaving.
  const std::string quit_drawn = screen(*ide, shell);
  EXPECT_LT(quit_drawn.find("before-vim-42"), quit_drawn.find("\x1b[?1049l"));
}

// Every session that runs or waits to be restored is on the team map: one started outside the
// program is given a member when it is adopted, and so is a restorable session whose member was
// removed, at start and again when it is restored.
TEST_F(Restarts, RejoinedAndRestoredSessionsHaveTeamMembers) {
  const auto member_sessions = [](RunningIde& ide) {
    std::set<std::string> sessions;
    const json::Value reply = ide.call("team_snapshot", "{}");
    for (const json::Value& member : reply.get("data")->get("members")->as_array()) {
      if (member.get("sessionId")->is_string()) sessions.insert(member.get("sessionId")->as_string());
    }
    return sessions;
  };
  const auto remove_members = [&] {
    auto db = core::sqlite::Connection::open(persistence::app_database_path(folders.data / "dev.vesk.ide"));
    db.set_busy_timeout(std::chrono::seconds(5));
    db.exec("DELETE FROM team_members");
  };
  std::string agent;
  {
    auto ide = start();
    agent = create(*ide, "null");
    EXPECT_EQ(member_sessions(*ide), std::set<std::string>{agent});
    // The agent's hook names its conversation, so that its session can be restored.
    ide->call("write_terminal",
              R"({"id":)" + json_text(agent) +
                  R"(,"data":"echo '{\"hook_event_name\":\"UserPromptSubmit\",\"session_id\":\"conv-7\"}' | ')" +
                  VESK_IDE_PATH + R"(' --agent-hook claude\r"})");
    ASSERT_TRUE(eventually([&] { return row(agent)->resume_id == "conv-7"; }));
    quit(ide, false);
  }
  ASSERT_TRUE(eventually([&] { return !pty_daemon::lock_daemon_folder(daemon_folder()); }));
  remove_members();
  std::string outside = output_of("VESK_HOME='" + folders.home.string() + "' XDG_RUNTIME_DIR='" +
                                  folders.run.string() + "' '" + VESK_IDE_PATH +
                                  "' --pty-session '" + work.path().string() + "' cat");
  ASSERT_EQ(outside.size(), 37u) << outside;
  outside.pop_back();

  auto ide = start();
  EXPECT_EQ(listed(*ide), (std::map<std::string, std::string>{{agent, "restorable"},
                                                              {outside, "running"}}));
  EXPECT_EQ(member_sessions(*ide), (std::set<std::string>{agent, outside}));
  remove_members();
  const json::Value restored = ide->call("restore_terminal", R"({"id":)" + json_text(agent) + "}");
  ASSERT_EQ(*restored.get("ok"), json::Value(true)) << json::to_string(restored);
  EXPECT_EQ(member_sessions(*ide), std::set<std::string>{agent});
}

// An agent keeps the status it showed across a crash of the program and a quit that keeps it,
// with the hook events that arrived meanwhile applied on top; the status bar reports the daemon
// that holds the rejoined session.
TEST_F(Restarts, ARejoinedAgentKeepsItsStatus) {
  std::string shell;
  auto agent_status = [&](RunningIde& ide) -> std::string {
    const json::Value reply = ide.call("list_terminals", "{}");
    for (const json::Value& info : reply.get("data")->as_array()) {
      if (info.get("id")->as_string() == shell) return json::to_string(*info.get("agentStatus"));
    }
    return "(not listed)";
  };
  auto status_is = [&](RunningIde& ide, const std::string& expected) {
    std::string seen;
    const bool reached = eventually([&] { return (seen = agent_status(ide)) == expected; });
    EXPECT_TRUE(reached) << "agent status " << seen << ", expected " << expected;
  };
  {
    auto ide = start();
    shell = create(*ide, "null");
    // The agent's hook, run in the terminal as the agent runs it.
    ide->call("write_terminal",
              R"({"id":)" + json_text(shell) +
                  R"(,"data":"echo '{\"hook_event_name\":\"UserPromptSubmit\"}' | ')" +
                  VESK_IDE_PATH + R"(' --agent-hook claude\r"})");
    status_is(*ide, R"("working")");
    // The status reaches the daemon just after the screen hears of it, after the "unknown" that
    // taking up the agent kept first.
    std::string kept;
    EXPECT_TRUE(eventually([&] {
      kept = last_kept_status(shell);
      return kept.find(R"("status":"working")") != std::string::npos;
    })) << kept;
    ide->stop(SIGKILL);
  }
  {
    SCOPED_TRACE("after kill -9");
    auto ide = start();
    status_is(*ide, R"("working")");
    const json::Value status = ide->call("pty_daemon_status", "{}");
    EXPECT_EQ(json::to_string(*status.get("data")),
              R"({"enabled":true,"state":"connected","sessions":1})");
    quit(ide, true);
  }
  // While no program runs the agent asks for permission.
  pty_daemon::DaemonHost host(daemon_folder());
  ASSERT_EQ(pty_daemon::send_daemon_request(
                host, pty_daemon::request::Event{shell, "claude",
                                                 R"({"hook_event_name":"PermissionRequest"})"}),
            std::nullopt);
  {
    SCOPED_TRACE("after quitting and keeping");
    auto ide = start();
    status_is(*ide, R"("needsYou")");
  }
}

// An agent in a terminal kept across a restart still has its worktree's browser page: its tool
// call gets past the owner lookup (here to the missing engine) instead of being refused.
TEST_F(Restarts, ARejoinedSessionKeepsItsBrowserOwner) {
  const fs::path answer = work.path() / "answer.txt";
  const auto ask = [&](RunningIde& ide, const std::string& id) {
    ide.call("write_terminal", R"({"id":)" + json_text(id) + R"(,"data":")" + VESK_IDE_PATH +
                                   R"( --cli browser_snapshot > )" + answer.string() + R"( 2>&1\r"})");
    return eventually([&] { return fs::exists(answer) && !testing::read_file(answer).empty(); });
  };
  std::string shell;
  {
    auto ide = start();
    shell = create(*ide, "null");
    ASSERT_TRUE(ask(*ide, shell));
    EXPECT_NE(testing::read_file(answer).find("the browser engine is not installed"),
              std::string::npos)
        << testing::read_file(answer);
    quit(ide, true);
  }
  fs::remove(answer);
  auto ide = start();
  ASSERT_TRUE(ask(*ide, shell));
  EXPECT_NE(testing::read_file(answer).find("the browser engine is not installed"),
            std::string::npos)
      << testing::read_file(answer);
}

}  // namespace
}  // namespace vesk::desktop::terminal
