// Runs the built vesk_ide as a child process over temporary home folders and checks what each run
// mode prints and how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/agents/hook_relay.hpp"
#include "core/json/json.hpp"
#include "desktop/app/pty_session_mode.hpp"
#include "desktop/app/testing/run_ide.hpp"
#include "desktop/bots/registry/cli.hpp"
#include "desktop/bots/registry/tool_list.hpp"
#include "desktop/bots/tools/catalogue.hpp"
#include "desktop/bots/tools/trigger_tools.hpp"
#include "testing/eventually.hpp"

extern char** environ;

namespace vesk::desktop::app {
namespace {
namespace fs = std::filesystem;
namespace json = vesk::core::json;

// What `--cli list` prints: the golden tool list of the agents library.
std::string cli_list_golden() {
  std::ifstream in(VESK_AGENTS_TESTDATA "/cli_list.json", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Outcome = ide_runs::IdeOutcome;
using ide_runs::run_ide;

class RunModes : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // a child that stops reading its input must not end the test
    char pattern[] = "/tmp/vesk-run-modes-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "user");
    fs::create_directories(root_ / "run");
    env_ = {{"HOME", (root_ / "user").string()},
            {"VESK_HOME", (root_ / "vesk-home").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"VESK_HEADLESS", "1"}};
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  std::map<std::string, std::optional<std::string>> env_;
};

TEST_F(RunModes, EachModeEndsWithItsCodeAndText) {
  const std::string gate_line = core::agents::gate_answer(false, core::agents::kGateFallbackReason) + "\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  const std::string folder = root_.string();
  const Case cases[] = {
      {{"\xFF"},
       101,
       "",
       "vesk: argument 1 is not valid UTF-8; pass every argument as UTF-8 text.\n"},
      {{"--agent-hook", "claude", "\xC3\x28"},
       101,
       "",
       "vesk: argument 3 is not valid UTF-8; pass every argument as UTF-8 text.\n"},
      {{"--agent-hook"}, 0, "{}\n", ""},
      {{"--agent-hook", "codex", "SessionStart", "extra"}, 0, "{}\n", ""},
      {{"--agent-gate", "claude"}, 0, gate_line, ""},
      {{"--agent-gate"}, 0, gate_line, ""},
      {{"--cli", "list"}, 0, cli_list_golden(), ""},
      {{"--cli", "list", "ignored"}, 0, cli_list_golden(), ""},
      {{"bot", "--help"}, 0, std::string(bots::kBotUsage), ""},
      {{"bot", "create", "--name", "x"},
       2,
       "",
       "Pass --instructions FILE or -.\n" + std::string(bots::kBotUsage)},
      {{"--pty-daemon"}, 2, "", "usage: --pty-daemon <folder>\n"},
      // The daemon serves its folder and ends on its own once no session has run for a while.
      {{"--pty-daemon", folder + "/daemon", "ignored"}, 0, "", ""},
      {{"--pty-session"}, 2, "", "usage: --pty-session <folder> [command]\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const Outcome outcome = run_ide(c.args, env_, "{\"hook_event_name\":\"Stop\"}");
    EXPECT_EQ(outcome.exit_code, c.code);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

// `--cli list` shows the tools of the session's work origin: a bot's chat or channel the bot's
// tools, a trigger's thread the trigger tools, any other session the agents' tools.
TEST_F(RunModes, TheToolListIsTheOneOfTheSessionsOrigin) {
  auto pretty = [](json::Array tools) {
    return json::to_string_pretty(json::Value(std::move(tools))) + "\n";
  };
  const std::string bot_tools = pretty(bots::build_bot_tools(bots::program_tool_catalogue()));
  const std::string trigger_tools = pretty(bots::trigger_tool_schemas());
  const std::string auto_thread = "auto-" + std::string(32, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"bot:ana:t1", bot_tools},
      {"bot:ana:ch-c1", bot_tools},
      {"bot:ana:" + auto_thread, trigger_tools},
      {"bot:ana:auto-" + std::string(32, 'A'), bot_tools},
      {"bot:ana", cli_list_golden()},
      {"s1", cli_list_golden()},
  };
  for (const auto& [session, listed] : cases) {
    SCOPED_TRACE(session);
    auto env = env_;
    env["VESK_SESSION_ID"] = session;
    const Outcome outcome = run_ide({"--cli", "list"}, env, "");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, listed);
  }
  EXPECT_NE(bot_tools.find("\"bot_read_self\""), std::string::npos);
  EXPECT_NE(trigger_tools, bot_tools);
}

TEST_F(RunModes, EverythingElseStartsTheDesktopUntilStopped) {
  // A mode flag counts only as the first argument.
  const std::vector<std::string> cases[] = {{"desktop", "--codex-tui"}, {"--AGENT-HOOK"}, {}};
  const fs::path ui = root_ / "vesk-home" / "ui.json";
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.front());
    const Outcome outcome = run_ide(args, env_, "", ui);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out.rfind("Vesk is running at http://127.0.0.1:", 0), 0u) << outcome.out;
    EXPECT_FALSE(fs::exists(ui));
  }
}

TEST_F(RunModes, ADaemonThatCannotStartEndsWithOneAndPrintsNothing) {
  std::ofstream(root_ / "not-a-folder") << "x";
  const Outcome outcome = run_ide({"--pty-daemon", (root_ / "not-a-folder").string()}, env_);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "");
}

TEST_F(RunModes, GateRefusesWithTheFallbackReason) {
  EXPECT_EQ(
      core::agents::gate_answer(false, core::agents::kGateFallbackReason),
      R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
      R"("permissionDecisionReason":"Vesk's approval check is unavailable, so this call did not run."}})");
  // A hook event larger than the relay reads is left unread without harm.
  const Outcome outcome = run_ide({"--agent-hook", "claude"}, env_, std::string(1 << 21, 'x'));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "{}\n");
}

TEST_F(RunModes, DesktopStartWritesItsLogUnderTheHomeDirectory) {
  struct Case {
    std::optional<std::string> vesk_home;
    fs::path log;
  };
  const Case cases[] = {
      {(root_ / "vesk-home").string(), root_ / "vesk-home" / "logs" / "vesk.log"},
      {std::nullopt, root_ / "user" / ".vesk" / "logs" / "vesk.log"},
      {"", root_ / "user" / ".vesk" / "logs" / "vesk.log"},  // empty counts as unset
  };
  for (const auto& c : cases) {
    fs::remove_all(root_ / "user" / ".vesk");
    fs::remove_all(root_ / "vesk-home");
    auto env = env_;
    env["VESK_HOME"] = c.vesk_home;
    const Outcome outcome = run_ide({}, env, "", c.log.parent_path().parent_path() / "ui.json");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(fs::exists(c.log)) << c.log;
    // The app database lives in the per-user data folder, not under the home directory.
    EXPECT_TRUE(fs::exists(root_ / "data" / "dev.vesk.ide" / "app.db"));
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "logs"));
}

TEST_F(RunModes, AnAppDatabaseThatCannotBeOpenedStopsTheProgram) {
  std::ofstream(root_ / "data") << "not a folder";
  const Outcome outcome = run_ide({}, env_);
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.err.rfind("vesk: set-up failed: could not prepare the app data directory ", 0),
            0u)
      << outcome.err;
  EXPECT_EQ(outcome.err.find("desktop window"), std::string::npos);
}

TEST_F(RunModes, AHomeThatCannotHoldTheLogIsReportedAndStartGoesOn) {
  std::ofstream(root_ / "not-a-folder") << "x";
  auto env = env_;
  env["VESK_HOME"] = (root_ / "not-a-folder").string();
  const Outcome outcome = run_ide({}, env);
  EXPECT_EQ(outcome.err.rfind("vesk: could not start the log: Not a directory\n", 0), 0u)
      << outcome.err;
  // Set-up goes on; only the address file, which cannot live in a file, stops the start.
  EXPECT_NE(outcome.err.find("Could not create " + (root_ / "not-a-folder").string() + ": Not a directory"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.exit_code, 101);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One program per home and per data folder: a second windowless start that shares either with the
// running one prints the running one's line and ends with 0, and leaves its files alone.
TEST_F(RunModes, ASecondStartOnTheSameHomeOrDataFolderPrintsTheRunningAddress) {
  const fs::path ui = root_ / "vesk-home" / "ui.json";
  const fs::path stop = root_ / "stop";
  auto first = std::async(std::launch::async, [&] { return run_ide({}, env_, "", stop); });
  ASSERT_TRUE(vesk::testing::eventually([&] { return fs::exists(ui); }));
  const std::string ui_text = read_text(ui);

  struct Case {
    const char* what;
    std::string home;
    std::string data;
  };
  const Case cases[] = {
      {"same home, same data folder", (root_ / "vesk-home").string(), (root_ / "data").string()},
      {"same home, another data folder", (root_ / "vesk-home").string(), (root_ / "data2").string()},
      {"another home, same data folder", (root_ / "home2").string(), (root_ / "data").string()},
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto env = env_;
    env["VESK_HOME"] = c.home;
    env["XDG_DATA_HOME"] = c.data;
    const Outcome second = run_ide({"--some", "argument"}, env);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.err, "");
    lines.push_back(second.out);
    EXPECT_EQ(read_text(ui), ui_text) << "the running program's ui.json is intact";
    EXPECT_FALSE(fs::exists(fs::path(c.home) / "ui.json") && c.home != (root_ / "vesk-home").string());
  }
  std::ofstream(stop) << "";
  const Outcome outcome = first.get();
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out.rfind("Vesk is running at http://127.0.0.1:", 0), 0u) << outcome.out;
  EXPECT_NE(outcome.out.find(json::from_str<json::Value>(ui_text).get("token")->as_string()), std::string::npos);
  for (const std::string& line : lines) EXPECT_EQ(line, outcome.out);
}

// Leftovers of the program's own atomic writes go at start (after a kill -9 mid-save); anything
// else that merely looks alike stays. An existing home keeps its mode, and the log says that
// others can enter it.
TEST_F(RunModes, LeftoverTemporaryFilesGoAtStartAndTheHomeKeepsItsMode) {
  const fs::path home = root_ / "vesk-home";
  const fs::path data = root_ / "data" / "dev.vesk.ide";
  fs::create_directories(home);
  fs::create_directories(data);
  ::chmod(home.c_str(), 0755);
  ::chmod(data.c_str(), 0700);
  const std::vector<fs::path> leftovers = {home / "config.json.Ab3dE9.tmp", home / ".ui.json.x1Y2z3",
                                           home / ".state.json.tmp-a1b2c3", data / ".app.json.tmp-Zz9Yy8"};
  const std::vector<fs::path> kept = {home / "config.json.tmp", home / "notes.tmp", home / "config.json.Ab3dE9.tmp.bak",
                                      home / ".ui.json.x1Y2z", data / "config.json.Ab3dE9.tmp"};
  for (const auto& path : leftovers) std::ofstream(path) << "{\"partial\":";
  for (const auto& path : kept) std::ofstream(path) << "mine";
  fs::create_directory(home / "config.json.Qq1Ww2.tmp");  // a folder is never taken for one

  const Outcome outcome = run_ide({}, env_, "", home / "ui.json");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_EQ(read_text(path), "mine") << path;
  EXPECT_TRUE(fs::is_directory(home / "config.json.Qq1Ww2.tmp"));

  struct stat st {};
  ASSERT_EQ(::stat(home.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  const std::string log = read_text(home / "logs" / "vesk.log");
  EXPECT_NE(log.find("WARN  vesk_ide_lib::app::startup: other users can enter " + home.string()), std::string::npos)
      << log;
  EXPECT_EQ(log.find("can enter " + data.string()), std::string::npos) << log;
  EXPECT_NE(log.find("removed the leftover temporary file " + leftovers[0].string()), std::string::npos) << log;
}

// The daemon never changes the mode of a folder it did not create: one that is not private already
// is refused with a sentence that names it.
// The one-session mode says a failure in the system's own words after its "vesk: ".
TEST_F(RunModes, ASessionWhoseDaemonCannotBeMadeGivesTheSystemsText) {
  std::ofstream(root_ / "vesk-home") << "x";  // the daemon folder would lie under a file
  const Outcome outcome = run_ide({"--pty-session", root_.string()}, env_);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "vesk: Not a directory\n");
}

TEST_F(RunModes, TheDaemonRefusesAFolderThatIsNotPrivate) {
  const fs::path folder = root_ / "shared";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  const Outcome outcome = run_ide({"--pty-daemon", folder.string()}, env_);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, "");  // the daemon mode prints nothing
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace vesk::desktop::app

namespace vesk::desktop::app {
namespace {

TEST(PtySessionCommand, TheWordsAreJoinedWithSingleSpaces) {
  const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
      {{}, std::nullopt},
      {{"git", "status"}, "git status"},
      {{"npm run dev"}, "npm run dev"},
      {{"echo", "it's", "$HOME"}, "echo it's $HOME"},
      {{"ls", ""}, "ls "},
  };
  for (const auto& [words, command] : cases) {
    EXPECT_EQ(pty_session_command(words), command);
  }
}

// The wrapper without an endpoint runs `codex` directly with the arguments as given (any bytes)
// and ends with its exit code; without `codex` it says so and ends with 1.
TEST_F(RunModes, TheCodexWrapperRunsCodexDirectlyWithoutAnEndpoint) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  fs::create_symlink(VESK_FAKE_CODEX, bin / "codex");
  const fs::path log = root_ / "codex.log";
  auto env = env_;
  env["PATH"] = bin.string() + ":/usr/bin:/bin";
  env["FAKE_CODEX_LOG"] = log.string();
  env["FAKE_CODEX_EXIT"] = "5";
  const Outcome ran = run_ide({"--codex-tui", "\xFF\xFE", "a b"}, env);
  EXPECT_EQ(ran.exit_code, 5) << ran.err;
  std::ifstream in(log);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "direct \xFF\xFE a b");

  env["PATH"] = (root_ / "nothing").string();
  const Outcome missing = run_ide({"--codex-tui"}, env);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "Vesk: could not start Codex: No such file or directory\n");
}

}  // namespace
}  // namespace vesk::desktop::app
