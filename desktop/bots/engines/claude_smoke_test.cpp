// The real Claude Code CLI, signed out in a home folder of its own: the engine's arguments are
// accepted, a turn answers the CLI's sign-in sentence and the catalog says signed out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "desktop/bots/engines/claude_cli.hpp"
#include "desktop/bots/engines/claude_models.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;

class ClaudeSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(fs::path(VESK_CLAUDE_CODE_BIN) / "claude"))
        << "scripts/install-deps installs the CLI into testing/claude_code";
    old_path_ = std::getenv("PATH");
    old_home_ = std::getenv("HOME");
    ::setenv("PATH", (std::string(VESK_CLAUDE_CODE_BIN) + ":" + old_path_).c_str(), 1);
    fs::create_directories(dir_ / "home");
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    fs::create_directories(dir_ / "bots" / "ana");
    testing::write_file(dir_ / "bots" / "ana" / "bot.json", R"({"name": "Ana"})");
    testing::write_file(dir_ / "bots" / "ana" / "INSTRUCTIONS.md", "Be brief.\n");
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::setenv("HOME", old_home_.c_str(), 1);
  }
  testing::TempDir dir_;
  std::string old_path_;
  std::string old_home_;
};

TEST_F(ClaudeSmokeTest, SignedOutCliAnswersInWords) {
  ClaudeCli cli(dir_ / "bots", dir_ / "home");
  QuietObserver quiet;
  EXPECT_EQ(cli.reply(BotConversation::thread("ana", "t1"), "hello", quiet),
            (EngineReply{"Not logged in · Please run /login", false, false}));
  EXPECT_EQ(provider_model_catalog("claude", nullptr),
            empty_model_catalog(ModelCatalogState::SignedOut,
                                "Sign in to Claude Code to load its model catalog."));
}

}  // namespace
}  // namespace vesk::desktop::bots
