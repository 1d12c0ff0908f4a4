// `vesk_ide bot create` run as its own process, as a terminal or a script runs it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app/testing/run_ide.hpp"
#include "desktop/bots/registry/cli.hpp"
#include "desktop/bots/registry/execution_policy.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::app {
namespace {

namespace fs = std::filesystem;
using ide_runs::IdeOutcome;
using ide_runs::run_ide;
using vesk::testing::read_file;
using vesk::testing::write_file;

class BotCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = {{"HOME", (home_ / "user").string()}, {"VESK_HOME", (home_ / "vesk").string()}};
    write_file(home_ / "brief.md", "# Ana\nBe brief, olá.\n");
  }
  fs::path bots() const { return home_ / "vesk" / "bots"; }
  IdeOutcome bot(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "bot");
    return run_ide(args, env_, input);
  }
  std::string brief() const { return (home_ / "brief.md").string(); }

  vesk::testing::TempDir home_;
  std::map<std::string, std::optional<std::string>> env_;
};

TEST_F(BotCommandLine, CreatesTheBotAndPrintsItsSummary) {
  const IdeOutcome made = bot({"create", "--name", "Ana", "--instructions", brief()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(
      made.out,
      R"({"id":"ana","name":"Ana","color":"sky","provider":"claude","model":null,"team":null})"
      "\n");
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(read_file(bots() / "ana" / "INSTRUCTIONS.md"), "# Ana\nBe brief, olá.\n");

  const IdeOutcome piped = bot(
      {"create", "--model", "--x", "--name", "Ana", "--provider", "chatgpt", "--instructions", "-"},
      "Olá do stdin");
  EXPECT_EQ(piped.exit_code, 2);  // "--x" is no value
  const IdeOutcome second = bot({"create", "--model", "gpt-x 1", "--name", "Ana", "--provider",
                                 "chatgpt", "--instructions", "-"},
                                "Olá do stdin");
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(
      second.out,
      R"({"id":"ana-2","name":"Ana","color":"sky","provider":"chatgpt","model":"gpt-x 1","team":null})"
      "\n");
  EXPECT_EQ(read_file(bots() / "ana-2" / "INSTRUCTIONS.md"), "Olá do stdin");
  EXPECT_EQ(bots::list_bots(bots()).size(), 2u);

  // VESK_HOME is enough when no user home folder is known.
  env_["HOME"] = std::nullopt;
  const IdeOutcome homeless = bot({"create", "--name", "-", "--instructions", brief()});
  EXPECT_EQ(homeless.exit_code, 1);
  EXPECT_EQ(
      homeless.err,
      "Could not create bot: the bot name needs 1 to 40 characters, with letters or digits\n");
  EXPECT_EQ(bot({"create", "--name", "Bo", "--instructions", brief()}).exit_code, 0);
  EXPECT_TRUE(fs::exists(bots() / "bo" / "bot.json"));
}

// The command line gives each new bot its policy entry under the same lock as the program's own
// policy changes, so neither process loses an entry of the other.
TEST_F(BotCommandLine, ABotMadeBesideTheProgramGetsItsPolicyEntryAndLosesNoneOfTheProgram) {
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    // Each change a key of its own, so a lost one shows; well under the file's size limit.
    for (int i = 0; !stop && i < 4000; ++i) {
      bots::write_execution_mode(bots(), "p" + std::to_string(i), bots::ExecutionMode::Legacy);
      written = i + 1;
    }
  });
  while (written == 0) std::this_thread::yield();
  const std::vector<std::string> ids = {"ana", "ana-2", "ana-3", "ana-4"};
  for (size_t i = 0; i < ids.size(); ++i) {
    const IdeOutcome made = bot({"create", "--name", "Ana", "--instructions", brief()});
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }
  stop = true;
  writer.join();

  const bots::ExecutionPolicyFile file = bots::load_execution_policy_file(bots());
  for (const std::string& id : ids) {
    ASSERT_TRUE(file.contains(id)) << id;
    EXPECT_EQ(file.at(id), bots::BotPolicy{}) << id;  // "worktree", nothing granted
  }
  EXPECT_EQ(file.size(), ids.size() + static_cast<size_t>(written.load()));
}

TEST_F(BotCommandLine, HelpAndUsageErrors) {
  const std::string usage(bots::kBotUsage);
  const std::string big(32001, 'x');
  write_file(home_ / "limit.md", std::string(31999, 'x') + "\xC3");
  write_file(home_ / "exact.md", std::string(32000, 'y'));
  write_file(home_ / "big.md", std::string(32000, 'x') + "\xff");
  write_file(home_ / "latin1.md", "ol\xe1");
  write_file(home_ / "empty.md", "");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string error;  // for a usage error, the message before the usage text
  };
  const std::string limit = (home_ / "limit.md").string();
  const Case cases[] = {
      {{}, "", 0, ""},
      {{"help"}, "", 0, ""},
      {{"-h"}, "", 0, ""},
      {{"create", "--help"}, "", 0, ""},
      {{"create"}, "", 2, "Pass --name."},
      {{"create", "--help", "x"}, "", 2, "Unknown option: --help"},
      {{"help", "x"}, "", 2, "Unknown bot subcommand."},
      {{"list"}, "", 2, "Unknown bot subcommand."},
      {{"create", "--name", "a", "--name", "b"}, "", 2, "Duplicate option: --name"},
      {{"create", "--name", "--instructions", "-"}, "", 2, "Missing value for --name"},
      {{"create", "--name"}, "", 2, "Missing value for --name"},
      {{"create", "--name", "a"}, "", 2, "Pass --instructions FILE or -."},
      {{"create", "--name", "a", "--instructions", "-", "--provider", "ChatGPT"},
       "",
       2,
       "Choose claude or chatgpt as the provider."},
      {{"create", "--name", "a", "--instructions", "-", "--provider", "grok"},
       "",
       2,
       "Choose claude or chatgpt as the provider."},
      {{"create", "--name", "a", "--instructions", (home_ / "missing.md").string()},
       "",
       2,
       "Could not open instructions: No such file or directory"},
      {{"create", "--name", "a", "--instructions", home_.path().string()},
       "",
       2,
       "Could not read instructions: Is a directory"},
      {{"create", "--name", "a", "--instructions", "-"},
       big,
       2,
       "Instructions must be no larger than 32,000 bytes."},
      {{"create", "--name", "a", "--instructions", (home_ / "big.md").string()},
       "",
       2,
       "Instructions must be no larger than 32,000 bytes."},
      {{"create", "--name", "a", "--instructions", limit}, "", 2, "Instructions must be UTF-8."},
      {{"create", "--name", "a", "--instructions", (home_ / "latin1.md").string()},
       "",
       2,
       "Instructions must be UTF-8."},
      // Past the command line's own checks, the registry decides: 32,000 bytes are more than
      // the 8000 characters a bot's instructions may have, and empty ones are none.
      {{"create", "--name", "a", "--instructions", (home_ / "exact.md").string()},
       "",
       1,
       "Could not create bot: the instructions need 1 to 8000 characters\n"},
      {{"create", "--name", "a", "--instructions", (home_ / "empty.md").string()},
       "",
       1,
       "Could not create bot: the instructions need 1 to 8000 characters\n"},
  };
  for (const Case& c : cases) {
    std::string shown = "bot";
    for (const auto& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    const IdeOutcome outcome = bot(c.args, c.input);
    EXPECT_EQ(outcome.exit_code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(outcome.out, usage);
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, c.code == 2 ? c.error + "\n" + usage : c.error);
    }
  }
  EXPECT_FALSE(fs::exists(bots() / "a"));
}

}  // namespace
}  // namespace vesk::desktop::app
