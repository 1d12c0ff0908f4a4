#include "desktop/bots/claude_cli.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "core/json/json.hpp"
#include "desktop/bots/claude_stream.hpp"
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

TEST_F(ClaudeCliTest, ImageTurnSendsTheMessageOnStandardInput) {
  WaitingObserver observer;
  EngineImage image{{"image/png", "iVBOR"}, "claude"};
  const EngineReply reply =
      cli_.reply_with_image(BotConversation::thread("ana", "t1"), "look", false, image, observer);
  EXPECT_TRUE(reply.ok);
  const auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].get("stdin")->as_string(), claude_image_input_line("look", "iVBOR"));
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
  EXPECT_EQ(cli_.reply(BotConversation::thread("nobody", "t1"), "x", observer).text,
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

  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(cli_.reply(thread, "x", observer).text, "the Claude CLI is not installed");
  // The run folder is written before the CLI is looked for.
  EXPECT_TRUE(fs::exists(root() / "ana" / ".run" / "t1" / "claude-settings.json"));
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

}  // namespace
}  // namespace vesk::desktop::bots
