#include "desktop/bots/registry/allowed_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/error.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr const char* kNoPattern =
    "Esse comando não casa com nenhum padrão liberado para você. Peça o padrão com bot_request, "
    "kind \"commands\".";
constexpr const char* kChaining =
    "O comando tem algo que um shell leria como outro comando (; & | < > $ ` ( ) { } \\ !) ou uma "
    "quebra de linha. Use só o programa e os argumentos.";

std::string pattern_failure(const std::string& pattern) {
  try {
    validate_command_pattern(pattern);
  } catch (const BotError& error) {
    EXPECT_EQ(error.kind(), BotError::Kind::CommandPatternRefused);
    return error.what();
  }
  return "";
}

TEST(AllowedCommands, PatternsNamingARunnerOrStartingWithAWildcardAreRefused) {
  const std::string refused = "that command pattern is not allowed: ";
  const std::string runner = " runs any command it is given, so it would allow everything";
  struct Case {
    std::string pattern;
    std::string failure;  // empty: allowed
  };
  const Case cases[] = {
      {"  cargo test *  ", ""},
      {"bash *", refused + "\"bash *\"" + runner},
      {"/usr/bin/BASH -c x", refused + "\"/usr/bin/BASH -c x\"" + runner},
      {"C:\\Tools\\sh x", refused + "\"C:\\Tools\\sh x\"" + runner},
      {"bash.exe x", ""},
      {"timeout 5 make", refused + "\"timeout 5 make\"" + runner},
      {"nice make", refused + "\"nice make\"" + runner},
      {"setsid x", refused + "\"setsid x\"" + runner},
      {"stdbuf -o0 x", refused + "\"stdbuf -o0 x\"" + runner},
      {"unshare -r x", refused + "\"unshare -r x\"" + runner},
      {"nsenter -t 1 x", refused + "\"nsenter -t 1 x\"" + runner},
      {"busybox sh", refused + "\"busybox sh\"" + runner},
      {"pkexec x", refused + "\"pkexec x\"" + runner},
      {"env", refused + "\"env\"" + runner},
      {"*make", refused + "\"*make\" must start with the program, not a wildcard"},
      {"ma*ke all", refused + "\"ma*ke all\" must start with the program, not a wildcard"},
      {"make (all)", refused + "\"make (all)\" has a line break or a parenthesis"},
      {"make\tall", refused + "\"make\tall\" has a line break or a parenthesis"},
      {"make \u0085all", refused + "\"make \u0085all\" has a line break or a parenthesis"},
      {" \n ", refused + "a pattern is empty"},
      {std::string(200, 'a'), ""},
      {std::string(198, 'a') + "éé", ""},
      {std::string(201, 'a') + "(",
       refused + "\"" + std::string(201, 'a') + "(\"" + " is longer than 200 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(pattern_failure(c.pattern), c.failure);
  }
  EXPECT_EQ(validate_command_pattern("  cargo test *  "), "cargo test *");
}

TEST(AllowedCommands, ACommandRunsOnlyWhenAPatternCoversItAndAsLiteralWords) {
  struct Case {
    std::vector<std::string> patterns;
    std::string command;
    std::vector<std::string> argv;  // empty: refused with `refusal`
    std::string refusal;
  };
  const Case cases[] = {
      // A program and argument with " *": that argument alone or with more, nothing else.
      {{"cargo test *"}, "cargo test", {"cargo", "test"}, ""},
      {{"cargo test *"}, "  cargo test --lib x ", {"cargo", "test", "--lib", "x"}, ""},
      {{"cargo test *"}, "cargo testing", {}, kNoPattern},
      {{"cargo test *"}, "cargo build", {}, kNoPattern},
      // Without "*" exactly that command.
      {{"make all"}, "make all", {"make", "all"}, ""},
      {{"make all"}, "make all x", {}, kNoPattern},
      {{"make all"}, "Make all", {}, kNoPattern},
      // A wildcard between words: begins with the first, ends with the last.
      {{"git * --stat"}, "git log -3 --stat", {"git", "log", "-3", "--stat"}, ""},
      {{"git * --stat"}, "git --stat", {}, kNoPattern},
      {{"a*b*c"}, "abc", {"abc"}, ""},
      {{"a*b*c"}, "ac", {}, kNoPattern},
      {{"a *x* z"}, "a 1x2 z", {"a", "1x2", "z"}, ""},
      // Patterns are tried in order; the first match decides.
      {{"ls", "ls *"}, "ls -la", {"ls", "-la"}, ""},
      // No shell: quotes, globs, "~" and "#" reach the program as they are.
      {{"grep *"}, "grep \"a b\" *.txt ~/x #c", {"grep", "\"a", "b\"", "*.txt", "~/x", "#c"}, ""},
      {{"echo *"}, "echo 'x'", {"echo", "'x'"}, ""},
      // Anything a shell would read as another command is refused before matching.
      {{"make *"}, "make && rm -rf x", {}, kChaining},
      {{"make *"}, "make | tee", {}, kChaining},
      {{"make *"}, "make $HOME", {}, kChaining},
      {{"make *"}, "make `id`", {}, kChaining},
      {{"make *"}, "make\nrm", {}, kChaining},
      {{"make *"}, "make a\\b", {}, kChaining},
      {{"make *"}, "make !x", {}, kChaining},
      {{"make *"}, "   ", {}, "Informe o comando."},
      {{}, "make", {}, kNoPattern},
      // A runner stored by hand allows nothing.
      {{"bash *"}, "bash x", {}, kNoPattern},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto result = check_bot_command(c.command, c.patterns);
    if (c.argv.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(result));
      EXPECT_EQ(std::get<std::string>(result), c.refusal);
    } else {
      ASSERT_TRUE(std::holds_alternative<AllowedCommand>(result)) << std::get<std::string>(result);
      EXPECT_EQ(std::get<AllowedCommand>(result).argv, c.argv);
    }
  }
}

// The inode of the bot's record: every write replaces the file, so an unchanged inode means
// nothing was written.
ino_t record_inode(const std::filesystem::path& bot) {
  struct stat st {};
  EXPECT_EQ(::stat((bot / "bot.json").c_str(), &st), 0);
  return st.st_ino;
}

TEST(AllowedCommands, AddingPatternsSkipsRepeatsAndRefusesAListPastFifty) {
  vesk::testing::TempDir home;
  const std::filesystem::path root = home / "bots";
  vesk::testing::write_file(root / "ana" / "bot.json", R"({"name": "Ana"})");
  const auto failure_of = [&](const std::vector<std::string>& patterns) -> std::string {
    try {
      add_command_patterns(root, "ana", patterns);
    } catch (const BotError& error) {
      return error.what();
    }
    return "";
  };
  std::vector<std::string> held;
  for (int i = 0; i < 45; ++i) held.push_back("tool" + std::to_string(i));
  EXPECT_EQ(add_command_patterns(root, "ana", held), held);

  const auto list = add_command_patterns(root, "ana", {" tool1 ", "new0", "new0", "new1 *"});
  EXPECT_EQ(list.size(), 47u);
  EXPECT_EQ(list.back(), "new1 *");
  EXPECT_EQ(read_allowed_commands(root, "ana"), list);

  // A refused pattern, an empty list or an unknown bot writes nothing.
  const ino_t before = record_inode(root / "ana");
  EXPECT_EQ(failure_of({"ok", "sh -c x"}),
            "that command pattern is not allowed: \"sh -c x\" runs any command it is given, so it "
            "would allow everything");
  EXPECT_EQ(failure_of({}), "that command pattern is not allowed: no pattern was given");
  EXPECT_EQ(record_inode(root / "ana"), before);
  EXPECT_EQ(read_allowed_commands(root, "ana"), list);
  try {
    add_command_patterns(root, "nobody", {"ok"});
    ADD_FAILURE() << "added";
  } catch (const BotError& error) {
    EXPECT_EQ(error.kind(), BotError::Kind::BotNotFound);
  }

  // Past 50 the call fails and writes nothing.
  std::vector<std::string> sixty;
  for (int i = 0; i < 60; ++i) sixty.push_back("more" + std::to_string(i));
  const std::vector<std::string> kept = read_allowed_commands(root, "ana");
  EXPECT_EQ(failure_of(sixty),
            "that command pattern is not allowed: a bot can have up to 50 patterns");
  EXPECT_EQ(record_inode(root / "ana"), before);
  EXPECT_EQ(read_allowed_commands(root, "ana"), kept);
}

}  // namespace
}  // namespace vesk::desktop::bots
