#include "desktop/bots/engines/claude_cli.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "core/json/json.hpp"
#include "desktop/bots/conversations/activity_run.hpp"
#include "desktop/bots/conversations/prompts.hpp"
#include "desktop/bots/engines/claude_stream.hpp"
#include "desktop/bots/engines/claude_turn.hpp"
#include "desktop/bots/engines/ui_catalog_guide.hpp"
#include "desktop/bots/registry/creation.hpp"
#include "desktop/bots/registry/execution_policy.hpp"
#include "desktop/bots/tools/trigger_tools.hpp"
#include "desktop/usage/probe_process.hpp"
#include "testing/golden_file.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using Clock = std::chrono::steady_clock;

// Counts the streamed pieces and lets a test wait for the first.
struct WaitingObserver final : TurnObserver {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  void text_delta(std::string_view piece) override {
    std::lock_guard lock(mutex);
    text += piece;
    changed.notify_all();
  }
  bool wait_for_text() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [this] { return !text.empty(); });
  }
};

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

class ClaudeCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (std::string(VESK_FAKE_CLAUDE_DIR) + ":" + old_path_).c_str(), 1);
    ::setenv("FAKE_CLAUDE_STREAM_LOG", log_path().c_str(), 1);
    ::setenv("CLAUDECODE", "1", 1);
    ::unsetenv("FAKE_CLAUDE_SCRIPT");
    add_bot("ana", R"({"name": "Ana", "model": "sonnet"})");
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("FAKE_CLAUDE_STREAM_LOG");
    ::unsetenv("FAKE_CLAUDE_SCRIPT");
    ::unsetenv("CLAUDECODE");
    ::unsetenv("FAKE_CLAUDE_CLOSE_STDIN");
  }

  fs::path root() const { return dir_ / "bots"; }
  fs::path log_path() const { return dir_ / "claude.log"; }
  void add_bot(const std::string& id, const std::string& json) {
    fs::create_directories(root() / id);
    testing::write_file(root() / id / "bot.json", json);
    testing::write_file(root() / id / "INSTRUCTIONS.md", "Be brief.\n");
  }
  void script(const std::string& lines) {
    testing::write_file(dir_ / "script", lines);
    ::setenv("FAKE_CLAUDE_SCRIPT", (dir_ / "script").c_str(), 1);
  }
  // The runs the fake logged, in order.
  std::vector<json::Value> runs() const {
    std::vector<json::Value> logged;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) logged.push_back(json::parse(line));
    return logged;
  }

  testing::TempDir dir_;
  std::string old_path_;
  ClaudeCli cli_{root(), dir_ / "home"};
};

TEST_F(ClaudeCliTest, ChatTurnRunsTheCliInThePrivateRunFolder) {
  WaitingObserver observer;
  const EngineReply reply =
      cli_.reply(BotConversation::of_channel("ana", "Team Room"), "hello", observer);
  EXPECT_EQ(reply, (EngineReply{"Done.", true, false}));
  EXPECT_EQ(observer.text, "You said: hello");

  const fs::path run = root() / "ana" / ".run" / "ch-Team_Room";
  EXPECT_EQ(mode_of(root() / "ana" / ".run"), 0700u);
  EXPECT_EQ(mode_of(run), 0700u);
  for (const char* file : {"claude-settings.json", "mcp.json", "system-prompt.txt"}) {
    EXPECT_EQ(mode_of(run / file), 0600u) << file;
  }
  EXPECT_EQ(testing::read_file(run / "mcp.json"), R"({"mcpServers":{}})");
  EXPECT_NE(testing::read_file(run / "system-prompt.txt").find("Be brief."), std::string::npos);

  const auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].get("cwd")->as_string(), (root() / "ana").string());
  EXPECT_EQ(logged[0].get("stdin")->as_string(), "");
  EXPECT_FALSE(logged[0].get("env")->as_object().contains("CLAUDECODE"));
  std::vector<std::string> argv;
  for (const auto& arg : logged[0].get("argv")->as_array()) argv.push_back(arg.as_string());
  ClaudeTurnSetup setup;
  EXPECT_EQ(argv, claude_cli_arguments(
                      "hello", false,
                      {run / "system-prompt.txt", run / "claude-settings.json", run / "mcp.json"},
                      "sonnet", setup));
}

TEST_F(ClaudeCliTest, OnlyAThreadTurnOfAPersonCarriesTheInterfaceGuide) {
  WaitingObserver observer;
  const std::string automation = "auto-0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(cli_.reply(BotConversation::thread("ana", "t1"), "hi", observer).ok);
  ASSERT_TRUE(cli_.reply(BotConversation::of_channel("ana", "general"), "hi", observer).ok);
  ASSERT_TRUE(cli_.reply(BotConversation::thread("ana", automation), "hi", observer).ok);
  auto prompt_of = [&](const std::string& run) {
    return testing::read_file(root() / "ana" / ".run" / run / "system-prompt.txt");
  };
  testing::expect_golden_file(fs::path(VESK_BOTS_TESTDATA) / "thread_system_prompt.txt",
                              prompt_of("t1"));
  EXPECT_EQ(prompt_of("t1"),
            cli_bot_system_prompt("Be brief.\n") + "\n\n" + std::string(ui_catalog_guide()));
  EXPECT_EQ(prompt_of("ch-general"), cli_bot_system_prompt("Be brief.\n"));
  EXPECT_EQ(prompt_of(automation).find("GUIA DO CATÁLOGO"), std::string::npos);
}

TEST_F(ClaudeCliTest, ImageTurnSendsTheMessageOnStandardInput) {
  WaitingObserver observer;
  EngineImage image{{"image/png", "iVBOR"}, "claude"};
  const EngineReply reply =
      cli_.reply_with_image(BotConversation::thread("ana", "t1"), "look", false, image, observer);
  EXPECT_TRUE(reply.ok);
  const auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].get("stdin")->as_string(), claude_image_input_line("look", "iVBOR"));
  // A CLI that leaves without reading its message fails the turn in the system's own words.
  ::setenv("FAKE_CLAUDE_CLOSE_STDIN", "1", 1);
  image.picture.data = std::string(1 << 20, 'A');
  EXPECT_EQ(
      cli_.reply_with_image(BotConversation::thread("ana", "t1"), "look", false, image, observer),
      (EngineReply{"could not run the Claude CLI: Broken pipe", false, false}));
}

TEST_F(ClaudeCliTest, OneOffPromptRunsInItsFolderWithAnEmptySetup) {
  const fs::path folder = dir_ / "project";
  fs::create_directories(folder);
  EXPECT_EQ(cli_.ask(folder, "Answer in one word.", "why?"), (EngineReply{"Done.", true, false}));
  const fs::path run = folder / ".run" / "turn";
  EXPECT_EQ(testing::read_file(run / "system-prompt.txt"), "Answer in one word.");
  const auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].get("cwd")->as_string(), folder.string());
  std::vector<std::string> argv;
  for (const auto& arg : logged[0].get("argv")->as_array()) argv.push_back(arg.as_string());
  EXPECT_EQ(argv, claude_cli_arguments(
                      "why?", false,
                      {run / "system-prompt.txt", run / "claude-settings.json", run / "mcp.json"},
                      std::nullopt, ClaudeTurnSetup{}));
  add_bot("gpt", R"({"name": "Gpt", "provider": "chatgpt"})");
  EXPECT_EQ(cli_.ask(root() / "gpt", "s", "p"),
            (EngineReply{std::string(kChatGptAbsentText), false, false}));
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(ClaudeCliTest, RefusalsAndFailuresBecomeReplyText) {
  add_bot("gem", R"({"name": "Gem", "provider": "gemini"})");
  WaitingObserver observer;
  const auto thread = BotConversation::thread("ana", "t1");
  EXPECT_EQ(cli_.reply_private(thread, "x", true, observer),
            (EngineReply{std::string(kPrivateRestartText), false, false}));
  EngineImage for_chatgpt{{"image/png", "iVBOR"}, "chatgpt"};
  EXPECT_EQ(cli_.reply_with_image(thread, "x", false, for_chatgpt, observer),
            (EngineReply{std::string(kProviderChangedText), false, false}));
  EXPECT_EQ(cli_.reply(BotConversation::thread("gem", "t1"), "x", observer).text,
            "This bot answers with gemini, which Vesk cannot reach yet.");
  EXPECT_EQ(cli_.reply(BotConversation::thread("No Body", "t1"), "x", observer).text,
            "there is no bot with that id");
  EXPECT_TRUE(runs().empty());
  EXPECT_FALSE(fs::exists(root() / "ana" / ".run"));

  script(R"({"type":"result","subtype":"error_max_turns","is_error":false})"
         "\n");
  EXPECT_EQ(cli_.reply(thread, "x", observer),
            (EngineReply{"Claude ended with error_max_turns.", false, false}));
  script("@exit 3\n");
  EXPECT_EQ(cli_.reply(thread, "x", observer),
            (EngineReply{"Claude did not answer.", false, false}));

  // Without the hook hub nothing can answer for a server: all stay off.
  ::unsetenv("FAKE_CLAUDE_SCRIPT");
  testing::write_file(root() / "ana" / "mcp.json", R"({"mcpServers": {"docs": {"command": "d"}}})");
  ASSERT_TRUE(cli_.reply(BotConversation::thread("ana", "t2"), "x", observer).ok);
  EXPECT_EQ(testing::read_file(root() / "ana" / ".run" / "t2" / "mcp.json"),
            R"({"mcpServers":{}})");
  testing::write_file(root() / "ana" / "mcp.json", "{broken");
  EXPECT_EQ(cli_.reply(thread, "x", observer).text,
            "the MCP servers are not valid: the bot's mcp.json is not valid JSON");
  fs::remove(root() / "ana" / "mcp.json");

  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(cli_.reply(thread, "x", observer).text, "the Claude CLI is not installed");
  // The run folder is written before the CLI is looked for.
  EXPECT_TRUE(fs::exists(root() / "ana" / ".run" / "t1" / "claude-settings.json"));
}

// A bot folder without its instructions answers as the default bot.
TEST_F(ClaudeCliTest, AMissingInstructionsFileBecomesTheDefaultBots) {
  fs::remove(root() / "ana" / "INSTRUCTIONS.md");
  WaitingObserver observer;
  EXPECT_TRUE(cli_.reply(BotConversation::thread("ana", "t1"), "x", observer).ok);
  EXPECT_EQ(testing::read_file(root() / "ana" / "INSTRUCTIONS.md"), kDefaultBotInstructions);
  EXPECT_NE(testing::read_file(root() / "ana" / ".run" / "t1" / "system-prompt.txt")
                .find(kDefaultBotInstructions),
            std::string::npos);
  EXPECT_EQ(testing::read_file(root() / "ana" / "bot.json"),
            R"({"name": "Ana", "model": "sonnet"})");

  // A bot deleted before its turn ran stays deleted: the turn makes no default bot of its id.
  fs::remove_all(root() / "ana");
  const EngineReply gone = cli_.reply(BotConversation::of_channel("ana", "crew"), "x", observer);
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.text, "there is no bot with that id");
  EXPECT_FALSE(fs::exists(root() / "ana"));
}

// A Read of a large file gives a tool result line of megabytes, and a long answer a result line
// of megabytes: both are read. A line that is not UTF-8 is passed over and the turn reads on.
TEST_F(ClaudeCliTest, LinesOfMegabytesAreReadAndOneNotUtf8IsPassedOver) {
  const std::string tool_use =
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Read"}]}})";
  const std::string tool_result =
      R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result",)"
      R"("tool_use_id":"t1","content":")" +
      std::string(3 << 20, 'A') + R"("}]}})";
  const std::string answer = std::string(3 << 20, 'b');
  script(tool_use + "\n" + tool_result + "\n" + "{\"type\":\"\xff\"}\n" +
         R"({"type":"result","subtype":"success","is_error":false,"result":")" + answer +
         R"(","session_id":"s"})" + "\n");
  fs::create_directories(dir_ / "activity");
  const auto activity = start_activity_run(dir_ / "activity", "bot:ana:t1", "ana", "r1", false);
  ASSERT_TRUE(activity);
  WaitingObserver observer;
  const EngineReply reply = with_activity_context(
      activity, [&] { return cli_.reply(BotConversation::thread("ana", "t1"), "x", observer); });
  EXPECT_EQ(reply, (EngineReply{answer, true, false}));
  const ActivitySnapshot snapshot = read_activity_snapshot(dir_ / "activity", std::nullopt, {"r1"});
  ASSERT_EQ(snapshot.runs.size(), 1u);
  ASSERT_EQ(snapshot.runs[0].steps.size(), 1u);
  EXPECT_EQ(snapshot.runs[0].steps[0].state, ActivityOutcome::Finished);
}

// A line is read up to its bound of 64 MiB; a longer one is passed over, and the turn reads on.
TEST_F(ClaudeCliTest, ALineAboveItsBoundIsPassedOver) {
  const auto result_line = [](size_t bytes, char fill) {
    const std::string head = R"({"type":"result","subtype":"success","is_error":false,"result":")";
    const std::string tail = R"("})";
    return head + std::string(bytes - head.size() - tail.size(), fill) + tail;
  };
  std::string lines = result_line(usage::kMaxProbeLineBytes, 'a');
  const std::string at_bound = json::parse(lines).get("result")->as_string();
  lines += "\n" + result_line(usage::kMaxProbeLineBytes + 1, 'b') + "\n";
  script(lines);
  lines = std::string();
  WaitingObserver observer;
  const EngineReply reply = cli_.reply(BotConversation::thread("ana", "t1"), "x", observer);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text.size(), at_bound.size());
  EXPECT_TRUE(reply.text == at_bound);
}

TEST_F(ClaudeCliTest, WithTheHubTheTurnGetsItsSessionToolsAndGate) {
  add_bot("max", R"({"name": "Max", "approvalMode": "autonomous"})");
  auto hub = std::make_shared<core::agents::Hub>();
  hub->listening = true;
  hub->port = 4242;
  hub->shared = std::make_shared<core::agents::HubState>("hub-token");
  cli_.set_bridge({hub, "/opt/vesk/vesk_ide"});
  testing::write_file(root() / "ana" / "mcp.json",
                      R"({"mcpServers": {"docs": {"command": "docs-server"},
                          "Bad Name": {"command": "x"}}})");
  WaitingObserver observer;
  ASSERT_TRUE(cli_.reply(BotConversation::of_channel("ana", "general"), "hi", observer).ok);
  ASSERT_TRUE(cli_.reply(BotConversation::thread("max", "t1"), "hi", observer).ok);
  EXPECT_FALSE(hub->shared->has_session("bot:ana:ch-general"));

  const auto logged = runs();
  ASSERT_EQ(logged.size(), 2u);
  const auto& env = logged[0].get("env")->as_object();
  // The session is the work-origin key, which names the bot and its conversation.
  EXPECT_EQ(env.find("VESK_SESSION_ID")->as_string(), "bot:ana:ch-general");
  EXPECT_EQ(env.find("VESK_HOOK_TOKEN")->as_string(), "hub-token");
  EXPECT_EQ(env.find("VESK_HOOK_PORT")->as_string(), "4242");
  auto argv = [&](size_t run) {
    std::vector<std::string> out;
    for (const auto& arg : logged[run].get("argv")->as_array()) out.push_back(arg.as_string());
    return out;
  };
  auto has = [](const std::vector<std::string>& args, const std::string& arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
  };
  // Ask mode: the program's actions pass the gate hook; autonomous: they run as allowed.
  EXPECT_TRUE(has(argv(0), "--permission-prompts"));
  EXPECT_TRUE(has(argv(0), "Skill,Bash"));
  EXPECT_FALSE(has(argv(1), "--permission-prompts"));
  EXPECT_TRUE(has(argv(1), "Bash(/opt/vesk/vesk_ide --cli *)"));
  const auto settings = json::parse(
      testing::read_file(root() / "ana" / ".run" / "ch-general" / "claude-settings.json"));
  const auto& group = settings.get("hooks")->get("PreToolUse")->as_array().at(0);
  // Without saved approval rules every server passes the gate; one the gate cannot match is off.
  EXPECT_EQ(group.get("matcher")->as_string(), "mcp__(docs|vesk-actions)__.*|Bash");
  EXPECT_EQ(testing::read_file(root() / "ana" / ".run" / "ch-general" / "mcp.json"),
            R"({"mcpServers":{"docs":{"command":"docs-server"}}})");
  EXPECT_FALSE(
      json::parse(testing::read_file(root() / "max" / ".run" / "t1" / "claude-settings.json"))
          .as_object()
          .contains("hooks"));
  const std::string skill =
      testing::read_file(root() / "ana" / ".claude" / "skills" / "vesk" / "SKILL.md");
  EXPECT_NE(skill.find("Chame as ferramentas bot_* e vesk_* pelo Bash"), std::string::npos);
  EXPECT_NE(skill.find("--cli"), std::string::npos);
}

TEST_F(ClaudeCliTest, InAutonomousModeTheSavedRulesDecideWhichServersPassTheGate) {
  add_bot("max", R"({"name": "Max", "approvalMode": "autonomous"})");
  testing::write_file(root() / "max" / "mcp.json",
                      R"({"mcpServers": {"web": {"url": "https://x.test/mcp"},
                          "docs": {"command": "docs-server"}, "Odd Name": {"command": "x"}}})");
  auto hub = std::make_shared<core::agents::Hub>();
  hub->listening = true;
  hub->shared = std::make_shared<core::agents::HubState>("t");
  auto rules = std::make_shared<ApprovalRulesStore>(dir_ / "mcp-approvals.json");
  ASSERT_FALSE(rules->set_rule("max", "web", {core::agent_forms::RuleMode::Tools, {"fetch"}}));
  ASSERT_FALSE(rules->set_rule("max", "Odd Name", {core::agent_forms::RuleMode::All, {}}));
  const BotBridge bridge{hub, "/opt/vesk/vesk_ide", nullptr, std::make_shared<McpGate>(), rules};
  const HeldFolder bot = open_held_root(root() / "max");
  BotSettings settings;
  settings.approval_mode = ApprovalMode::Autonomous;

  const ClaudeTurnSetup setup =
      build_claude_turn_setup(root(), bot, "max", settings, false, &bridge, "bot:max:t1");
  EXPECT_EQ(setup.open_servers, std::vector<std::string>{"docs"});
  EXPECT_EQ(gate_matcher(setup.gated_servers), "mcp__(web)__.*");
  ASSERT_EQ(setup.gate_table.size(), 1u);
  EXPECT_EQ(setup.gate_table.at("web").mode, core::agent_forms::RuleMode::Tools);
  EXPECT_EQ(setup.gate_table.at("web").tools, std::set<std::string>{"fetch"});
  EXPECT_EQ(setup.servers.size(), 2u);

  // A rules file that cannot be read gates every server, as Ask mode does.
  testing::write_file(dir_ / "mcp-approvals.json", "{broken");
  const ClaudeTurnSetup unreadable =
      build_claude_turn_setup(root(), bot, "max", settings, false, &bridge, "bot:max:t1");
  EXPECT_TRUE(unreadable.open_servers.empty());
  EXPECT_EQ(gate_matcher(unreadable.gated_servers), "mcp__(docs|web)__.*");
  EXPECT_EQ(unreadable.gate_table.at("web").mode, core::agent_forms::RuleMode::All);
}

TEST_F(ClaudeCliTest, AnAutomaticThreadCallsOnlyItsTriggerToolsThroughTheProgram) {
  add_bot("max", R"({"name": "Max"})");
  testing::write_file(root() / "max" / "mcp.json", R"({"mcpServers": {"docs": {"command": "d"}}})");
  auto hub = std::make_shared<core::agents::Hub>();
  hub->listening = true;
  hub->shared = std::make_shared<core::agents::HubState>("hub-token");
  cli_.set_bridge({hub, "/opt/vesk/vesk_ide"});
  const std::string thread = "auto-0123456789abcdef0123456789abcdef";
  WaitingObserver observer;
  ASSERT_TRUE(cli_.reply(BotConversation::thread("max", thread), "go", observer).ok);

  const auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].get("env")->get("VESK_SESSION_ID")->as_string(), "bot:max:" + thread);
  std::vector<std::string> argv;
  for (const auto& arg : logged[0].get("argv")->as_array()) argv.push_back(arg.as_string());
  const auto tools = std::find(argv.begin(), argv.end(), "--tools");
  ASSERT_NE(tools, argv.end());
  EXPECT_EQ(*(tools + 1), "Bash");
  EXPECT_NE(std::find(argv.begin(), argv.end(), "Bash(/opt/vesk/vesk_ide --cli *)"), argv.end());
  const std::string prompt =
      testing::read_file(root() / "max" / ".run" / thread / "system-prompt.txt");
  EXPECT_NE(prompt.find("Only the automation tools given to this turn are available.\n\n"
                        "Bot instructions:\n"),
            std::string::npos);
  const std::string tools_text =
      "\n\nCall an automation tool only as \"/opt/vesk/vesk_ide\" --cli <tool> '<arguments as "
      "JSON>'. Use only these definitions: " +
      json::to_string(json::Value(trigger_tool_schemas()));
  EXPECT_NE(prompt.find(tools_text), std::string::npos);
  EXPECT_NE(prompt.find(R"("name":"bot_trigger_publish_review")"), std::string::npos);
  EXPECT_EQ(prompt.find("bot_read_self"), std::string::npos);
  EXPECT_FALSE(fs::exists(root() / "max" / ".claude" / "skills" / "vesk"));
  // In Ask mode its trigger tools pass the approval gate, as a chat turn's actions do; the bot's
  // own servers stay out of the turn.
  const auto settings =
      json::parse(testing::read_file(root() / "max" / ".run" / thread / "claude-settings.json"));
  const auto& group = settings.get("hooks")->get("PreToolUse")->as_array().at(0);
  EXPECT_EQ(group.get("matcher")->as_string(), "mcp__(vesk-actions)__.*|Bash");
  EXPECT_EQ(group.get("hooks")->as_array().at(0).get("command")->as_string(),
            "'/opt/vesk/vesk_ide' --agent-gate claude");
  EXPECT_EQ(std::count(argv.begin(), argv.end(), "--permission-prompts"), 1);
  EXPECT_EQ(testing::read_file(root() / "max" / ".run" / thread / "mcp.json"),
            R"({"mcpServers":{}})");
  testing::write_file(root() / "max" / "bot.json",
                      R"({"name": "Max", "approvalMode": "autonomous"})");
  ASSERT_TRUE(cli_.reply(BotConversation::thread("max", thread), "go", observer).ok);
  EXPECT_FALSE(
      json::parse(testing::read_file(root() / "max" / ".run" / thread / "claude-settings.json"))
          .as_object()
          .contains("hooks"));
}

// One project "app" with its main worktree and a second one.
class OneProject final : public worktrees::RegisteredRepos {
 public:
  explicit OneProject(std::string main) : main_(std::move(main)) {}
  std::vector<worktrees::ProjectEntry> list_projects() override { return {{"app", "App"}}; }
  std::vector<worktrees::WorktreePathEntry> local_worktree_paths(const std::string&) override {
    return {};
  }
  worktrees::ListOrFailure<worktrees::WorktreeInfo> project_worktrees(const std::string&) override {
    return std::string("not listed here");
  }
  worktrees::ListOrFailure<worktrees::WorktreePathEntry> project_worktree_paths(
      const std::string& project) override {
    if (project != "app") return std::vector<worktrees::WorktreePathEntry>{};
    return std::vector<worktrees::WorktreePathEntry>{{main_, true}, {main_ + "-feature", false}};
  }

 private:
  std::string main_;
};

TEST_F(ClaudeCliTest, OutsideWorktreeModeTheBotReadsItsGrantedProjects) {
  add_bot("max", R"({"name": "Max", "projects": [{"id": "app", "name": "App"},
                                                 {"id": "gone", "name": "Gone"}],
                     "commands": ["make test"]})");
  auto hub = std::make_shared<core::agents::Hub>();
  hub->listening = true;
  hub->shared = std::make_shared<core::agents::HubState>("t");
  cli_.set_bridge({hub, "/opt/vesk/vesk_ide", std::make_shared<OneProject>("/src/app")});
  WaitingObserver observer;
  const auto thread = BotConversation::thread("max", "t1");
  ASSERT_TRUE(cli_.reply(thread, "hi", observer).ok);
  write_execution_mode(root(), "max", ExecutionMode::Legacy);
  ASSERT_TRUE(cli_.reply(thread, "hi", observer).ok);
  const auto logged = runs();
  ASSERT_EQ(logged.size(), 2u);
  auto tail = [&](size_t run, const std::string& from) {
    std::vector<std::string> out;
    bool on = false;
    for (const auto& arg : logged[run].get("argv")->as_array()) {
      on |= arg.as_string() == from;
      if (on) out.push_back(arg.as_string());
    }
    return out;
  };
  // Worktree mode, the default: neither commands nor folders.
  EXPECT_EQ(tail(0, "--allowedTools"),
            (std::vector<std::string>{"--allowedTools", "Bash(/opt/vesk/vesk_ide --cli *)"}));
  EXPECT_EQ(
      tail(1, "--allowedTools"),
      (std::vector<std::string>{"--allowedTools", "Bash(/opt/vesk/vesk_ide --cli *)",
                                "Bash(make test)", "Read(/src/app/**)", "--add-dir", "/src/app"}));
}

TEST_F(ClaudeCliTest, ALinkPlantedInTheBotFolderIsNotFollowed) {
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink(dir_ / "elsewhere", root() / "ana" / ".run");
  WaitingObserver observer;
  const EngineReply reply = cli_.reply(BotConversation::thread("ana", "t1"), "hi", observer);
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.text.starts_with("could not run the Claude CLI: ")) << reply.text;
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  EXPECT_TRUE(runs().empty());
}

bool gone_or_zombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
}

TEST_F(ClaudeCliTest, StopReturnsTheStreamedTextAndEndsTheWholeGroup) {
  const fs::path pid_file = dir_ / "grandchild.pid";
  script(R"({"type":"stream_event","event":{"delta":{"type":"text_delta","text":"partial"}}})"
         "\n@grandchild " +
         pid_file.string() + "\n@hang\n");
  const auto thread = BotConversation::thread("ana", "t1");
  EXPECT_FALSE(cli_.stop(thread));
  WaitingObserver observer;
  auto turn = std::async(std::launch::async, [&] { return cli_.reply(thread, "x", observer); });
  ASSERT_TRUE(observer.wait_for_text());
  // The grandchild's pid is written before the fake hangs.
  const auto until = Clock::now() + std::chrono::seconds(10);
  while ((!fs::exists(pid_file) || testing::read_file(pid_file).empty()) && Clock::now() < until) {
    std::this_thread::yield();
  }
  const pid_t grandchild = std::stoi(testing::read_file(pid_file));

  const auto stopped_at = Clock::now();
  ASSERT_TRUE(cli_.stop(thread));
  // The turn notices the flag within its 50 ms slice; the bound leaves room for a loaded host.
  ASSERT_EQ(turn.wait_for(std::chrono::milliseconds(500)), std::future_status::ready);
  EXPECT_LT(Clock::now() - stopped_at, std::chrono::milliseconds(500));
  EXPECT_EQ(turn.get(), (EngineReply{"partial", true, true}));
  EXPECT_FALSE(cli_.stop(thread));

  const auto reaped_by = Clock::now() + std::chrono::seconds(10);
  while (!gone_or_zombie(grandchild) && Clock::now() < reaped_by) std::this_thread::yield();
  EXPECT_TRUE(gone_or_zombie(grandchild));
}

TEST_F(ClaudeCliTest, TheTimeLimitEndsTheGroup) {
  const fs::path pid_file = dir_ / "grandchild.pid";
  script("@grandchild " + pid_file.string() + "\n@hang\n");
  ClaudeTurn turn;
  turn.folder = root() / "ana";
  turn.home = dir_ / "home";
  turn.message = "x";
  QuietObserver quiet;
  // A limit that runs out before the fake CLI has started its grandchild shows nothing of the
  // group: the turn is tried again with twice the limit.
  for (auto limit = std::chrono::milliseconds(1500); !fs::exists(pid_file); limit *= 2) {
    ASSERT_LT(limit, std::chrono::minutes(1)) << "the grandchild never started";
    turn.limit = limit;
    try {
      run_claude_turn(turn, ClaudeTurnSetup{}, quiet);
      ADD_FAILURE() << "the turn did not time out";
    } catch (const ClaudeError& error) {
      EXPECT_EQ(std::string(error.what()), kClaudeTimedOut);
    }
  }
  const pid_t grandchild = std::stoi(testing::read_file(pid_file));
  const auto reaped_by = Clock::now() + std::chrono::seconds(10);
  while (!gone_or_zombie(grandchild) && Clock::now() < reaped_by) std::this_thread::yield();
  EXPECT_TRUE(gone_or_zombie(grandchild));
}

}  // namespace
}  // namespace vesk::desktop::bots
