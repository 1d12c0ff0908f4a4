#include "desktop/bots/registry/creation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/rules.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

NewBot ana() {
  return NewBot{"Ana", "sky", "claude", std::nullopt, "Be brief.", std::nullopt};
}

// Records what creation asks of the policy; `on_reset` lets a case fail or plant something.
class RecordingPolicy : public NewBotPolicy {
 public:
  void reset(const std::string& id) override {
    std::lock_guard lock(mutex);
    resets.push_back(id);
    if (on_reset) on_reset(id);
  }
  void remove(const std::string& id) override {
    std::lock_guard lock(mutex);
    removes.push_back(id);
  }
  std::mutex mutex;
  std::function<void(const std::string&)> on_reset;
  std::vector<std::string> resets;
  std::vector<std::string> removes;
};

std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class BotCreation : public ::testing::Test {
 protected:
  fs::path root() const { return home_ / "nested" / "bots"; }
  testing::TempDir home_;
  RecordingPolicy policy_;
};

TEST(NewBotRules, ChecksEveryValueInOrderBeforeAnythingIsMade) {
  struct Case {
    std::function<void(NewBot&)> change;
    std::optional<std::string> failure;  // none: accepted
  };
  const std::string forty_with_digit = std::string(39, 'a') + "1";
  const Case cases[] = {
      {[](NewBot& b) { b.name = "   "; },
       "the bot name needs 1 to 40 characters, with letters or digits"},
      {[](NewBot& b) { b.name = std::string(41, 'a'); },
       "the bot name needs 1 to 40 characters, with letters or digits"},
      {[](NewBot& b) { b.name = "!!! ?"; },
       "the bot name needs 1 to 40 characters, with letters or digits"},
      {[](NewBot& b) { b.name = "日本"; },
       "the bot name needs 1 to 40 characters, with letters or digits"},
      {[&](NewBot& b) { b.name = forty_with_digit; }, std::nullopt},
      {[](NewBot& b) { b.color = "Sky"; }, "that colour is not one Vesk offers"},
      {[](NewBot& b) { b.provider = "grok"; }, std::nullopt},
      {[](NewBot& b) { b.provider = "Claude"; }, "that provider is not one Vesk knows"},
      {[](NewBot& b) { b.instructions = " \n "; }, "the instructions need 1 to 8000 characters"},
      {[](NewBot& b) { b.instructions = std::string(8001, 'x'); },
       "the instructions need 1 to 8000 characters"},
      {[](NewBot& b) { b.instructions = "  " + std::string(8000, 'x') + "  "; }, std::nullopt},
      // Kept untrimmed, they may not be stored past the 32,000 bytes they are read back to.
      {[](NewBot& b) { b.instructions = "x" + std::string(31'999, ' '); }, std::nullopt},
      {[](NewBot& b) { b.instructions = "x" + std::string(32'000, ' '); },
       "the instructions need 1 to 8000 characters"},
      {[](NewBot& b) { b.team = std::string(25, 't'); },
       "the team name is longer than 24 characters"},
      {[](NewBot& b) { b.model = std::string(257, 'm'); },
       "the model name is longer than 256 characters"},
      // The order of the rules: the name before the colour, the team before the model.
      {[](NewBot& b) {
         b.name = "";
         b.color = "x";
       },
       "the bot name needs 1 to 40 characters, with letters or digits"},
      {[](NewBot& b) {
         b.team = std::string(25, 't');
         b.model = std::string(257, 'm');
       },
       "the team name is longer than 24 characters"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    NewBot bot = ana();
    cases[i].change(bot);
    try {
      check_new_bot(bot);
      EXPECT_FALSE(cases[i].failure);
    } catch (const BotError& e) {
      EXPECT_EQ(cases[i].failure, std::string(e.what()));
    }
  }
  NewBot blank = ana();
  blank.name = "  Olá, Mundo 2!  ";
  blank.model = "  ";
  blank.team = " core ";
  const BotSettings record = validate_new_bot(blank);
  EXPECT_EQ(record.name, "Olá, Mundo 2!");
  EXPECT_EQ(record.model, std::nullopt);
  EXPECT_EQ(record.team, "core");
}

TEST(NewBotRules, RefusesCharactersThatCutANameOrChangeHowItReads) {
  const std::string refused = "the name cannot contain control characters";
  const std::string hidden[] = {std::string("\0", 1),
                                "\a",
                                "\r",
                                "\x1b",
                                "\x7f",
                                "\u0085",
                                "\u009b",
                                "\u2028",
                                "\u2029",
                                "\u061c",
                                "\u200e",
                                "\u200f",
                                "\u202a",
                                "\u202e",
                                "\u2066",
                                "\u2069"};
  for (const std::string& c : hidden) {
    SCOPED_TRACE(&c - hidden);
    for (const auto& place : std::vector<std::function<void(NewBot&)>>{
             [&](NewBot& b) { b.name = "An" + c + "a"; },
             [&](NewBot& b) { b.team = "co" + c + "re"; },
             [&](NewBot& b) { b.model = "claude" + c + "-x"; },
         }) {
      NewBot bot = ana();
      place(bot);
      EXPECT_EQ(testing::failure_text<BotError>([&] { check_new_bot(bot); }), refused);
    }
  }
  // White space at the ends is trimmed away before the check; a mark that shows passes.
  NewBot trimmed = ana();
  trimmed.name = "\tAna\r\n";
  trimmed.model = "opus\u2028";
  EXPECT_EQ(validate_new_bot(trimmed).name, "Ana");
  EXPECT_EQ(validate_new_bot(trimmed).model, "opus");
  trimmed.name = "Ana \u05d0\u00b7 2";
  EXPECT_NO_THROW(check_new_bot(trimmed));
}

// The front end checks a name before it is sent by its own copy of these rules; its test runs the
// same case file (web/src/bots/shared/name-rule-cases.json), so the two cannot drift apart.
TEST(NewBotRules, TakeTheNamesAndCharactersOfTheFrontEndsCaseFile) {
  const core::json::Value cases = core::json::parse(read_file(VESK_NAME_RULE_CASES));
  for (const core::json::Value& entry : cases.get("names")->as_array()) {
    const std::string& name = entry.as_array()[0].as_string();
    SCOPED_TRACE(name);
    bool taken = true;
    try {
      check_bot_name(name);
    } catch (const BotError&) {
      taken = false;
    }
    EXPECT_EQ(taken, entry.as_array()[1].as_bool());
  }
  // Each list holds ranges of code points such as "0009-000D" or "0020".
  const auto ranges = [&](const char* list) {
    std::vector<std::pair<unsigned long, unsigned long>> bounds;
    for (const core::json::Value& range : cases.get(list)->as_array()) {
      const std::string& text = range.as_string();
      const size_t dash = text.find('-');
      const unsigned long first = std::stoul(text.substr(0, dash), nullptr, 16);
      bounds.emplace_back(first, dash == std::string::npos
                                     ? first
                                     : std::stoul(text.substr(dash + 1), nullptr, 16));
    }
    return [bounds](char32_t c) {
      return std::any_of(bounds.begin(), bounds.end(),
                         [c](const auto& b) { return c >= b.first && c <= b.second; });
    };
  };
  const auto white = ranges("whiteSpace");
  const auto hidden = ranges("hiddenNameCharacters");
  std::vector<std::string> differ;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string ch;
    core::text::append_utf8(ch, c);
    if (core::text::trim(ch).empty() != white(c))
      differ.push_back("white space " + std::to_string(c));
    if (core::text::has_hidden_name_character(ch) != hidden(c)) {
      differ.push_back("hidden " + std::to_string(c));
    }
  }
  EXPECT_EQ(differ, std::vector<std::string>{});
}

TEST_F(BotCreation, NamesFoldersAfterTheNameWithSuffixesAndWritesBothFiles) {
  NewBot first = ana();
  first.instructions = "  Be brief.  ";
  first.model = " ";
  first.team = "";
  EXPECT_EQ(create_bot_folder(root(), first, policy_),
            (BotSummary{"ana", "Ana", "sky", "claude", std::nullopt, std::nullopt}));
  EXPECT_EQ(create_bot_folder(root(), ana(), policy_).id, "ana-2");
  EXPECT_EQ(create_bot_folder(root(), ana(), policy_).id, "ana-3");
  NewBot odd = ana();
  odd.name = "Olá, Mundo 2!";
  EXPECT_EQ(create_bot_folder(root(), odd, policy_).id, "ol-mundo-2");
  EXPECT_EQ(policy_.resets, (std::vector<std::string>{"ana", "ana-2", "ana-3", "ol-mundo-2"}));

  EXPECT_EQ(read_file(root() / "ana" / "INSTRUCTIONS.md"), "  Be brief.  ");
  EXPECT_EQ(read_file(root() / "ana" / "bot.json"),
            "{\n  \"name\": \"Ana\",\n  \"color\": \"sky\",\n  \"provider\": \"claude\",\n"
            "  \"model\": null,\n  \"approvalMode\": \"ask\",\n  \"team\": null,\n"
            "  \"projects\": [],\n  \"commands\": []\n}");
  EXPECT_EQ(fs::status(root()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(root() / "ana").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(root() / "ana" / "bot.json").permissions(), fs::perms(0600));
  EXPECT_EQ(list_bots(root()).size(), 4u);

  testing::write_file(home_ / "file", "");
  try {
    create_bot_folder(home_ / "file" / "bots", ana(), policy_);
    ADD_FAILURE() << "created";
  } catch (const BotError& e) {
    EXPECT_EQ(std::string(e.what()), "could not read or write the bot's folder: create " +
                                         (home_ / "file").string() + ": Not a directory");
  }

  NewBot bad = ana();
  bad.color = "Rose";
  EXPECT_THROW(create_bot_folder(home_ / "other", bad, policy_), BotError);
  EXPECT_FALSE(fs::exists(home_ / "other"));
}

TEST_F(BotCreation, EnsuringABotFillsInTheDefaultBotWhereAFileIsMissing) {
  // A missing bot: folder, default instructions and default record.
  const HeldFolder made = ensure_bot_folder(root(), "ivra");
  EXPECT_EQ(made.path(), root() / "ivra");
  EXPECT_EQ(read_file(root() / "ivra" / "INSTRUCTIONS.md"), kDefaultBotInstructions);
  EXPECT_EQ(read_file(root() / "ivra" / "bot.json"),
            "{\n  \"name\": \"Ivra\",\n  \"color\": \"rose\",\n  \"provider\": \"claude\",\n"
            "  \"model\": null,\n  \"approvalMode\": \"ask\",\n  \"team\": null,\n"
            "  \"projects\": [],\n  \"commands\": []\n}");
  EXPECT_EQ(fs::status(root() / "ivra" / "bot.json").permissions(), fs::perms(0600));

  // An existing bot is left as it is, even a file that cannot be read; only the missing one is
  // written.
  create_bot_folder(root(), ana(), policy_);
  testing::write_file(root() / "ana" / "bot.json", "{broken");
  fs::remove(root() / "ana" / "INSTRUCTIONS.md");
  ensure_bot_folder(root(), "ana");
  EXPECT_EQ(read_file(root() / "ana" / "bot.json"), "{broken");
  EXPECT_EQ(read_file(root() / "ana" / "INSTRUCTIONS.md"), kDefaultBotInstructions);

  for (const char* id : {"Ana", "", "a/b", ".."}) {
    SCOPED_TRACE(id);
    try {
      ensure_bot_folder(root(), id);
      ADD_FAILURE() << "ensured";
    } catch (const BotError& e) {
      EXPECT_EQ(std::string(e.what()), "could not read or write the bot's folder: invalid bot id");
    }
  }
}

TEST_F(BotCreation, GivesUpAfterTheLastSuffix) {
  fs::create_directories(root() / "ana");
  for (int n = 2; n <= 999; ++n) fs::create_directory(root() / ("ana-" + std::to_string(n)));
  try {
    create_bot_folder(root(), ana(), policy_);
    ADD_FAILURE() << "created";
  } catch (const BotError& e) {
    EXPECT_STREQ(e.what(),
                 "could not read or write the bot's folder: no free folder name for this bot");
  }
  EXPECT_TRUE(policy_.resets.empty());
}

TEST_F(BotCreation, ConcurrentCreationsOfOneNameGetFoldersOfTheirOwn) {
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::set<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      const BotSummary made = create_bot_folder(root(), ana(), policy_);
      std::lock_guard lock(mutex);
      ids.insert(made.id);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ids, (std::set<std::string>{"ana", "ana-2", "ana-3", "ana-4", "ana-5", "ana-6", "ana-7",
                                        "ana-8"}));
  EXPECT_EQ(list_bots(root()).size(), 8u);
}

TEST_F(BotCreation, AFailedCreationLeavesNoFolderBehind) {
  // A folder planted where INSTRUCTIONS.md goes makes the write fail.
  policy_.on_reset = [&](const std::string& id) {
    fs::create_directories(root() / id / "INSTRUCTIONS.md" / "x");
  };
  try {
    create_bot_folder(root(), ana(), policy_);
    ADD_FAILURE() << "created";
  } catch (const BotError& e) {
    EXPECT_EQ(e.kind(), BotError::Kind::FolderAccess);
  }
  EXPECT_TRUE(entries_of(root()).empty());
  EXPECT_EQ(policy_.removes, (std::vector<std::string>{"ana"}));

  policy_.on_reset = [](const std::string&) { throw std::runtime_error("policy is locked"); };
  try {
    create_bot_folder(root(), ana(), policy_);
    ADD_FAILURE() << "created";
  } catch (const BotError& e) {
    EXPECT_STREQ(e.what(), "could not read or write the bot's folder: policy is locked");
  }
  try {
    create_requested_bot(root(), "0b7c3c52-7a4d-4f6e-9a51-2d0f5b1e8c11", ana(), policy_);
    ADD_FAILURE() << "created";
  } catch (const BotError& e) {
    EXPECT_STREQ(e.what(), "could not read or write the bot's folder: policy is locked");
  }
  EXPECT_TRUE(entries_of(root()).empty());
  EXPECT_EQ(policy_.removes, (std::vector<std::string>{"ana"}));
}

TEST_F(BotCreation, ARequestMakesOneBotHoweverOftenAndHoweverConcurrentlyApproved) {
  const std::string request = "0B7C3C52-7A4D-4F6E-9A51-2D0F5B1E8C11";
  const std::string id = "requested-0b7c3c52-7a4d-4f6e-9a51-2d0f5b1e8c11";
  EXPECT_THROW(
      {
        try {
          NewBot bad = ana();
          bad.name = "";
          create_requested_bot(root(), "not-a-uuid", bad, policy_);
        } catch (const BotError& e) {
          EXPECT_EQ(e.kind(), BotError::Kind::AccessRequestNotFound);
          throw;
        }
      },
      BotError);
  EXPECT_FALSE(fs::exists(root()));

  std::vector<std::thread> threads;
  std::mutex mutex;
  std::vector<BotSummary> answers;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      NewBot bot = ana();
      bot.name = "Ana " + std::to_string(i);
      const BotSummary made = create_requested_bot(root(), request, bot, policy_);
      std::lock_guard lock(mutex);
      answers.push_back(made);
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(answers.size(), 8u);
  for (const BotSummary& answer : answers) EXPECT_EQ(answer, answers.front());
  EXPECT_EQ(answers.front().id, id);
  EXPECT_EQ(entries_of(root()), (std::vector<std::string>{id}));
  // Losing a race removes no policy entry: the bot that won keeps its own.
  EXPECT_TRUE(policy_.removes.empty());

  NewBot later = ana();
  later.name = "Someone Else";
  EXPECT_EQ(create_requested_bot(root(), request, later, policy_), answers.front());

  // Something at the request's name that is no bot is refused, and left alone.
  const std::string other = "requested-11111111-2222-4333-8444-555555555555";
  fs::create_directory_symlink(home_.path(), root() / other);
  try {
    create_requested_bot(root(), "11111111-2222-4333-8444-555555555555", ana(), policy_);
    ADD_FAILURE() << "created";
  } catch (const BotError& e) {
    EXPECT_EQ(e.kind(), BotError::Kind::BotNotFound);
  }
  EXPECT_TRUE(fs::is_symlink(root() / other));
}

}  // namespace
}  // namespace vesk::desktop::bots
