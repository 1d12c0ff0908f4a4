// Channel folders on a real home: creation with its ids and checks, listing, member changes,
// deletion, and the lenient reading of `channel.json`.
#include "desktop/bots/conversations/channel_store.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/log/log.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using Kind = BotError::Kind;
using testing::read_file;
using testing::thrown;
using testing::write_file;

// The warnings written under the channels' log target, from the first test that asks on.
class ChannelLog final : public log::Logger {
 public:
  static ChannelLog& installed() {
    static ChannelLog* const logger = [] {
      auto made = std::make_unique<ChannelLog>();
      ChannelLog* held = made.get();
      log::install(std::move(made));
      log::set_max_level(log::Level::Warn);
      return held;
    }();
    return *logger;
  }
  bool enabled(log::Level level) const override { return level <= log::Level::Warn; }
  void write(log::Level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex_);
    if (target == kChannelLog) lines_.emplace_back(message);
  }
  void flush() override {}
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class Channels : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"ana", "bob", "cy"}) write_file(bots() / id / "bot.json", "{}");
  }
  fs::path bots() const { return home_ / "bots"; }
  fs::path channels() const { return channels_folder_of(home_.path()); }
  ChannelSummary create(const std::string& name, std::vector<std::string> members = {}) {
    return create_channel(channels(), bots(), NewChannel{name, std::move(members)});
  }
  template <class F>
  Kind kind_of(F&& f) {
    return thrown<BotError>(std::forward<F>(f)).kind();
  }

  testing::TempDir home_;
};

TEST_F(Channels, NamesGiveTrimmedNamesAndIds) {
  struct Case {
    std::string name;
    std::string id;
  };
  const std::string forty_accented = "é" + std::string(39, 'a');
  for (const Case& c : std::vector<Case>{{"  Design Team  ", "design-team"},
                                         {"R&D: 2025 plans!", "r-d-2025-plans"},
                                         {"Ação", "a-o"},
                                         {"Daily  Stand-up!", "daily-stand-up"},
                                         {"Équipe 1", "quipe-1"},
                                         {std::string(40, 'x'), std::string(40, 'x')},
                                         {forty_accented, std::string(39, 'a')}}) {
    const ChannelSummary made = create(c.name);
    EXPECT_EQ(made.id, c.id) << c.name;
    EXPECT_EQ(made.name, std::string(core::text::trim(c.name)));
    EXPECT_EQ(read_channel(channels(), c.id).settings.name, made.name);
  }
  for (const std::string& bad :
       std::vector<std::string>{"", "   ", "!!!", "ÇÃÕ", std::string(41, 'x')}) {
    EXPECT_EQ(kind_of([&] { create(bad); }), Kind::InvalidChannelName) << bad;
  }
  for (const char* hidden : {"De\x1bsign", "De\u2029sign", "De\u2067sign"}) {
    EXPECT_EQ(kind_of([&] { create(hidden); }), Kind::HiddenNameCharacter);
  }
}

// A channel's name follows a bot's name rule; the front end checks both by the case file its own
// test runs (web/src/bots/shared/name-rule-cases.json).
TEST_F(Channels, NamesAreTakenAsTheFrontEndsCaseFileSays) {
  const core::json::Value cases = core::json::parse(read_file(VESK_NAME_RULE_CASES));
  size_t folder = 0;
  for (const core::json::Value& entry : cases.get("names")->as_array()) {
    const std::string& name = entry.as_array()[0].as_string();
    SCOPED_TRACE(name);
    // A channels folder of its own, so that names with one id do not meet.
    const fs::path channels = home_ / ("channels-" + std::to_string(folder++));
    bool taken = true;
    try {
      create_channel(channels, bots(), NewChannel{name, {}});
    } catch (const BotError&) {
      taken = false;
    }
    EXPECT_EQ(taken, entry.as_array()[1].as_bool());
  }
}

TEST_F(Channels, FileIsIndentedAndMembersAreChecked) {
  const ChannelSummary made = create("Ops", {"ana", "bob", "ana"});
  EXPECT_EQ(made, (ChannelSummary{"ops", "Ops", {"ana", "bob"}}));
  EXPECT_EQ(read_file(channels() / "ops" / "channel.json"),
            "{\n  \"name\": \"Ops\",\n  \"members\": [\n    \"ana\",\n    \"bob\"\n  ]\n}");
  EXPECT_EQ((fs::status(channels() / "ops").permissions() & fs::perms::all), fs::perms::owner_all);

  create("Empty");
  EXPECT_EQ(read_file(channels() / "empty" / "channel.json"),
            "{\n  \"name\": \"Empty\",\n  \"members\": []\n}");

  EXPECT_EQ(kind_of([&] { create("Ghosts", {"ana", "nobody"}); }), Kind::BotNotFound);
  EXPECT_FALSE(fs::exists(channels() / "ghosts"));

  EXPECT_EQ(update_channel_members(channels(), bots(), "ops", {"cy", "cy"}),
            (ChannelSummary{"ops", "Ops", {"cy"}}));
  EXPECT_EQ(kind_of([&] { update_channel_members(channels(), bots(), "ops", {"zed"}); }),
            Kind::BotNotFound);
  EXPECT_EQ(read_channel(channels(), "ops").settings.members, std::vector<std::string>{"cy"});
  EXPECT_EQ(update_channel_members(channels(), bots(), "ops", {}).members.size(), 0u);
}

// The file is read whole: a member list the store writes past a megabyte reads back.
TEST_F(Channels, AFileOfAnySizeTheStoreWritesReadsBack) {
  create("Big");
  ChannelSettings settings = read_channel(channels(), "big").settings;
  for (size_t i = 0; settings.members.size() < 16'500; ++i) {
    settings.members.push_back(std::string(58, 'b') + std::to_string(100'000 + i));
  }
  write_channel_file(read_channel(channels(), "big").folder, settings);
  EXPECT_GT(fs::file_size(channels() / "big" / "channel.json"), size_t{1} << 20);
  EXPECT_EQ(read_channel(channels(), "big").settings.members, settings.members);
  ASSERT_EQ(list_channels(channels()).size(), 1u);
  EXPECT_EQ(list_channels(channels())[0].members.size(), 16'500u);
}

TEST_F(Channels, AnEntryOfTheIdBlocksCreation) {
  create("Design");
  EXPECT_EQ(kind_of([&] { create("design!"); }), Kind::ChannelNameTaken);
  write_file(channels() / "plain", "x");
  EXPECT_EQ(kind_of([&] { create("Plain"); }), Kind::ChannelNameTaken);
  fs::create_symlink(home_ / "nowhere", channels() / "dangling");
  EXPECT_EQ(kind_of([&] { create("Dangling"); }), Kind::ChannelNameTaken);
  EXPECT_FALSE(fs::exists(home_ / "nowhere"));
}

TEST_F(Channels, AFolderWhoseFileCannotBeWrittenIsRemoved) {
  create("Seed");
  // A child whose files may not grow: the folder is made, its `channel.json` cannot be written.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit none { 0, 0 };
    ::setrlimit(RLIMIT_FSIZE, &none);
    try {
      create("Unsaved");
    } catch (const BotError& e) {
      ::_exit(e.kind() == Kind::FolderAccess ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(channels() / "unsaved"));
  EXPECT_EQ(create("Unsaved").id, "unsaved");
}

TEST_F(Channels, ListingSkipsWhatIsNoChannel) {
  ChannelLog& log = ChannelLog::installed();
  log.take();
  EXPECT_TRUE(list_channels(channels()).empty());
  create("beta");
  create("Alpha", {"bob"});
  write_file(channels() / "lower" / "channel.json", R"({"members":["ana"],"name":"alpha","x":1})");
  write_file(channels() / "a-twin" / "channel.json", R"({"name":"beta"})");
  fs::create_directories(channels() / "no-file");
  write_file(channels() / "broken" / "channel.json", "{\"name\":");
  write_file(channels() / "twice" / "channel.json", R"({"name":"a","name":"b"})");
  write_file(channels() / "pair" / "channel.json", R"(["Pair", ["cy"]])");
  write_file(channels() / "only-name" / "channel.json", R"({"name":"Zed"})");
  write_file(channels() / "a-file", "{}");
  fs::create_directory_symlink(channels() / "beta", channels() / "link");

  EXPECT_EQ(list_channels(channels()), (std::vector<ChannelSummary>{{"alpha", "Alpha", {"bob"}},
                                                                    {"pair", "Pair", {"cy"}},
                                                                    {"only-name", "Zed", {}},
                                                                    {"lower", "alpha", {"ana"}},
                                                                    {"a-twin", "beta", {}},
                                                                    {"beta", "beta", {}}}));
  std::vector<std::string> warnings = log.take();
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "channel broken is left out of the list: could not read or write the bot's "
                "folder: EOF while parsing a value at line 1 column 8",
                "channel twice is left out of the list: could not read or write the bot's folder: "
                "duplicate field `name` at line 1 column 18"}));
  EXPECT_EQ(kind_of([&] { read_channel(channels(), "twice"); }), Kind::FolderAccess);
  EXPECT_EQ(kind_of([&] { delete_channel(channels(), "broken"); }), Kind::FolderAccess);
  EXPECT_TRUE(fs::exists(channels() / "broken"));
}

TEST_F(Channels, AddressingNeedsTheIdRuleAndTheFile) {
  create("Ops");
  fs::create_directories(channels() / "Ops");
  write_file(channels() / "Ops" / "channel.json", R"({"name":"Ops"})");
  fs::create_directories(channels() / "empty");
  fs::create_directory_symlink(channels() / "ops", channels() / "linked");
  for (const std::string& id : std::vector<std::string>{"Ops", "o ps", std::string(65, 'a'),
                                                        "empty", "linked", "gone", ""}) {
    EXPECT_EQ(kind_of([&] { read_channel(channels(), id); }), Kind::ChannelNotFound) << id;
    EXPECT_EQ(kind_of([&] { delete_channel(channels(), id); }), Kind::ChannelNotFound) << id;
  }
  EXPECT_TRUE(fs::exists(channels() / "ops" / "channel.json"));

  write_file(channels() / "ops" / "conversation.sqlite3", "x");
  delete_channel(channels(), "ops");
  EXPECT_FALSE(fs::exists(channels() / "ops"));
  EXPECT_TRUE(fs::exists(channels() / "Ops"));
}

}  // namespace
}  // namespace vesk::desktop::bots
