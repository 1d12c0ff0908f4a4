#include "desktop/bots/registry/changes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class BotChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(bot() / "bot.json", R"({"name": "Ana", "title": "Helper", "extra": 1})");
    write_file(bot() / "INSTRUCTIONS.md", "Be brief.");
  }
  fs::path root() const { return home_ / "bots"; }
  fs::path bot() const { return root() / "ana"; }
  std::string record() const { return read_file(bot() / "bot.json"); }
  static std::string failure_of(const std::function<void()>& run) {
    try {
      run();
    } catch (const BotError& e) {
      return e.what();
    }
    return "";
  }

  testing::TempDir home_;
};

TEST_F(BotChanges, ChecksBeforeTouchingAndStoresTrimmedValues) {
  const std::string before = record();
  EXPECT_EQ(failure_of([&] {
              update_bot_profile(root(), "ana", {"Ana", std::string(121, 't')});
            }),
            "the title can be at most 120 characters");
  EXPECT_EQ(failure_of([&] {
              update_bot_profile(root(), "ana", {"Ana", "Help\u202eer"});
            }),
            "the name cannot contain control characters");
  EXPECT_EQ(failure_of([&] {
              update_bot_setup(root(), "ana", {"Grok", {}, {}});
            }),
            "that provider is not one Vesk knows");
  EXPECT_EQ(failure_of([&] { save_bot_instructions(root(), "ana", std::string(8001, 'x')); }),
            "the instructions need 1 to 8000 characters");
  EXPECT_EQ(failure_of([&] { save_bot_instructions(root(), "ana", " \n"); }),
            "the instructions need 1 to 8000 characters");
  EXPECT_EQ(failure_of([&] { adjust_bot_profile(root(), "ana", {.color = "Rose"}); }),
            "that colour is not one Vesk offers");
  EXPECT_EQ(failure_of([&] { set_approval_mode(root(), "bob", ApprovalMode::Autonomous); }),
            "there is no bot with that id");
  EXPECT_EQ(record(), before);
  EXPECT_EQ(read_file(bot() / "INSTRUCTIONS.md"), "Be brief.");

  EXPECT_EQ(save_bot_instructions(root(), "ana", "  Be kind.\n").instructions, "Be kind.");
  EXPECT_EQ(read_file(bot() / "INSTRUCTIONS.md"), "Be kind.");

  // Adjusting without a title keeps it; a profile without one clears it, as a blank one does.
  BotDetail detail = adjust_bot_profile(root(), "ana", {.name = " Ana B ", .model = " m "});
  EXPECT_EQ(detail.name, "Ana B");
  EXPECT_EQ(detail.title, "Helper");
  EXPECT_EQ(detail.model, "m");
  EXPECT_EQ(adjust_bot_profile(root(), "ana", {.model = ""}).model, std::nullopt);
  EXPECT_EQ(update_bot_profile(root(), "ana", {"Ana", std::nullopt}).title, std::nullopt);
  EXPECT_EQ(update_bot_profile(root(), "ana", {"Ana", " T "}).title, "T");
  EXPECT_EQ(update_bot_profile(root(), "ana", {"Ana", "  "}).title, std::nullopt);
  detail = update_bot_setup(root(), "ana", {"grok", " gpt ", " "});
  EXPECT_EQ(detail.provider, "grok");
  EXPECT_EQ(detail.model, "gpt");
  EXPECT_EQ(detail.team, std::nullopt);

  EXPECT_EQ(set_approval_mode(root(), "ana", ApprovalMode::Autonomous), ApprovalMode::Autonomous);
  EXPECT_EQ(read_approval_mode(root(), "ana"), ApprovalMode::Autonomous);
  set_default_project(root(), "ana", "p1");
  EXPECT_NE(record().find("\"defaultProjectId\": \"p1\""), std::string::npos);
  set_default_project(root(), "ana", std::nullopt);
  EXPECT_EQ(record().find("defaultProjectId"), std::string::npos);
}

TEST_F(BotChanges, GrantsAndAllowedCommands) {
  // A grant already there writes nothing: the unknown key survives; any other change drops it.
  write_file(bot() / "bot.json",
             R"({"name": "Ana", "projects": [{"id": "p1", "name": "One"}], "extra": 1})");
  add_bot_grant(root(), "ana", {"p1", "Other"});
  EXPECT_NE(record().find("extra"), std::string::npos);
  revoke_bot_grant(root(), "ana", "p9");
  EXPECT_EQ(record().find("extra"), std::string::npos);
  add_bot_grant(root(), "ana", {"p2", "Two"});
  EXPECT_EQ(read_bot_grants(root(), "ana"), (std::vector<Grant>{{"p1", "One"}, {"p2", "Two"}}));
  revoke_bot_grant(root(), "ana", "p1");
  EXPECT_EQ(read_bot_grants(root(), "ana"), (std::vector<Grant>{{"p2", "Two"}}));

  // Adding patterns writes the record even when each was held already: the unknown key goes.
  write_file(bot() / "bot.json", R"({"name": "Ana", "commands": ["make"], "extra": 1})");
  EXPECT_TRUE(add_allowed_commands(root(), "ana", {"make"}));
  EXPECT_EQ(record().find("extra"), std::string::npos);
  remove_allowed_command(root(), "ana", "make");

  // A list that would pass 50 writes nothing; up to 50 is kept whole, each pattern once.
  std::vector<std::string> many;
  for (int i = 0; i < 51; ++i) many.push_back("cmd " + std::to_string(i));
  EXPECT_FALSE(add_allowed_commands(root(), "ana", many));
  EXPECT_EQ(read_allowed_commands(root(), "ana"), std::vector<std::string>{});
  many.pop_back();
  EXPECT_TRUE(add_allowed_commands(root(), "ana", many));
  EXPECT_EQ(read_allowed_commands(root(), "ana"), many);
  EXPECT_FALSE(add_allowed_commands(root(), "ana", {"new"}));
  EXPECT_EQ(read_allowed_commands(root(), "ana"), many);
  remove_allowed_command(root(), "ana", "cmd 0");
  EXPECT_TRUE(add_allowed_commands(root(), "ana", {"new", "new", "cmd 2"}));
  const std::vector<std::string> held = read_allowed_commands(root(), "ana");
  EXPECT_EQ(held.size(), 50u);
  EXPECT_EQ(held.back(), "new");
}

TEST_F(BotChanges, ConcurrentChangesNeverLoseOneAnother) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) {
        const std::string id = "p" + std::to_string(i) + "-" + std::to_string(k);
        add_bot_grant(root(), "ana", {id, id});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(read_bot_grants(root(), "ana").size(), 40u);
}

// While the bot's folder keeps being swapped for a link to a bot-like folder outside, reads never
// show the outside bot and changes never reach it.
TEST_F(BotChanges, AFolderSwappedForALinkNeverLeadsOutside) {
  const fs::path outside = home_ / "outside";
  write_file(outside / "bot.json", R"({"name": "Outside"})");
  write_file(outside / "INSTRUCTIONS.md", "Outside.");
  const std::string outside_record = read_file(outside / "bot.json");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path away = root() / "ana-away";
    while (!stop) {
      if (::rename(bot().c_str(), away.c_str()) == 0) {
        ::symlink(outside.c_str(), bot().c_str());
        std::this_thread::yield();
        ::unlink(bot().c_str());
        ::rename(away.c_str(), bot().c_str());
      }
    }
  });
  // At least 1,000 rounds, and on until some changes found the bot in its place: under load the
  // swapper can hold it away for every one of the first thousand.
  int changed = 0;
  const auto most = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 1000 || (changed < 10 && std::chrono::steady_clock::now() < most); ++i) {
    try {
      add_bot_grant(root(), "ana", {"p" + std::to_string(i), "P"});
      ++changed;
      EXPECT_NE(read_bot_detail(root(), "ana").name, "Outside");
      save_bot_instructions(root(), "ana", "Round " + std::to_string(i));
    } catch (const BotError& e) {
      EXPECT_EQ(e.kind(), BotError::Kind::BotNotFound) << e.what();
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(changed, 0);
  EXPECT_EQ(read_file(outside / "bot.json"), outside_record);
  EXPECT_EQ(read_file(outside / "INSTRUCTIONS.md"), "Outside.");
  EXPECT_EQ(read_bot_grants(root(), "ana").size(), static_cast<size_t>(changed));
}

}  // namespace
}  // namespace vesk::desktop::bots
