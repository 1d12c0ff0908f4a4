#include "desktop/bots/registry/folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/log/kept_log_testing.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class BotFolders : public ::testing::Test {
 protected:
  fs::path root() const { return home_ / "bots"; }
  void make_bot(const std::string& id, const std::string& json,
                const std::string& instructions = "Be brief.") {
    write_file(root() / id / "bot.json", json);
    write_file(root() / id / "INSTRUCTIONS.md", instructions);
  }
  static BotError::Kind kind_of(const std::function<void()>& run) {
    try {
      run();
    } catch (const BotError& e) {
      return e.kind();
    }
    ADD_FAILURE() << "no failure";
    return BotError::Kind::FolderAccess;
  }

  testing::TempDir home_;
};

TEST_F(BotFolders, ResolvesOnlyRealFoldersWithARealRecordUnderAValidId) {
  const std::string long_id = std::string(62, 'a') + "-9";
  make_bot(long_id, "{}");
  make_bot("ana", "{}");
  fs::create_directories(root() / "empty");
  fs::create_directories(root() / "folder-record" / "bot.json");
  fs::create_directory_symlink(root() / "ana", root() / "linked");
  fs::create_directories(root() / "link-record");
  fs::create_symlink(root() / "ana" / "bot.json", root() / "link-record" / "bot.json");
  make_bot("Ana", "{}");

  EXPECT_EQ(existing_bot_folder(root(), "ana"), root() / "ana");
  EXPECT_EQ(existing_bot_folder(root(), long_id), root() / long_id);
  for (const std::string& id :
       std::vector<std::string>{"Ana", "a_b", "olá", "", long_id + "x", "empty", "folder-record",
                                "linked", "link-record", "missing", ".."}) {
    SCOPED_TRACE(id);
    try {
      existing_bot_folder(root(), id);
      ADD_FAILURE() << "resolved";
    } catch (const BotError& e) {
      EXPECT_EQ(e.kind(), BotError::Kind::BotNotFound);
      EXPECT_STREQ(e.what(), "there is no bot with that id");
    }
  }
  EXPECT_EQ(kind_of([&] { existing_bot_folder(home_ / "no-root", "ana"); }),
            BotError::Kind::BotNotFound);
}

TEST_F(BotFolders, ListsBotsByNameBytesThenIdAndLeavesOutTheRest) {
  EXPECT_TRUE(list_bots(home_ / "no-root").empty());
  make_bot("zed", R"({"name": "Zed"})");
  make_bot("alpha", R"({"name": "alpha", "model": "m", "team": "t"})");
  make_bot("b-2", R"({"name": "Same"})");
  make_bot("b-1", R"({"name": "Same"})");
  make_bot("blank", R"({"name": "  "})");
  make_bot("broken", R"({"name": "x"} trailing)");
  make_bot("Upper", "{}");
  fs::create_directories(root() / "no-record");
  fs::create_directory_symlink(root() / "zed", root() / "linked");
  write_file(root() / "stray.json", "{}");

  std::vector<std::string> order;
  for (const BotSummary& bot : list_bots(root())) order.push_back(bot.id + "=" + bot.name);
  EXPECT_EQ(order, (std::vector<std::string>{"b-1=Same", "b-2=Same", "zed=Zed", "alpha=alpha",
                                             "blank=blank"}));
  EXPECT_EQ(list_bots(root())[3],
            (BotSummary{"alpha", "alpha", "rose", "claude", std::string("m"), std::string("t")}));
}

// A bot left out is named by its folder's name, with the reader's whole text: one that quotes
// a NUL of the file goes on past it.
TEST_F(BotFolders, ListingWarnsOfEachBotLeftOutByItsNameAndTheWholeReason) {
  const log::KeptLog& log = log::KeptLog::installed();
  make_bot("ana", R"({"name": "Ana"})");
  make_bot("broken", R"({"name": "x"} trailing)");
  make_bot("nul", R"({"approvalMode": "a\u0000b"})");
  ASSERT_EQ(list_bots(root()).size(), 1u);
  const std::string prefix = "WARN vesk_ide_lib::bots::bot_folder bot ";
  EXPECT_TRUE(log.holds(
      prefix + "broken is left out of the list: trailing characters at line 1 column 15"));
  EXPECT_TRUE(log.holds(prefix + "nul is left out of the list: unknown variant `a" +
                        std::string(1, '\0') +
                        "b`, expected `ask` or `autonomous` at line 1 column 27"));
}

TEST_F(BotFolders, ShowsTheDetailAndRefusesUnreadableFiles) {
  make_bot("ana", R"({"name": "Ana", "title": "Helper", "color": "sky"})", "  Be brief.\n");
  const BotDetail detail = read_bot_detail(root(), "ana");
  EXPECT_EQ(core::json::to_string(detail),
            R"({"id":"ana","name":"Ana","title":"Helper","color":"sky","provider":"claude",)"
            R"("model":null,"instructions":"  Be brief.\n","folder":")" +
                (root() / "ana").string() + R"(","team":null})");

  write_file(root() / "ana" / "INSTRUCTIONS.md", "\xff");
  EXPECT_EQ(kind_of([&] { read_bot_detail(root(), "ana"); }), BotError::Kind::FolderAccess);
  write_file(root() / "outside.md", "secret");
  fs::remove(root() / "ana" / "INSTRUCTIONS.md");
  fs::create_symlink(root() / "outside.md", root() / "ana" / "INSTRUCTIONS.md");
  try {
    read_bot_detail(root(), "ana");
    ADD_FAILURE() << "read through a link";
  } catch (const BotError& e) {
    // The folder error gives the reason alone after its prefix, no path between them.
    EXPECT_EQ(std::string(e.what()),
              "could not read or write the bot's folder: a link was met, which Vesk does not "
              "follow");
  }
  make_bot("dup", R"({"name": "a", "name": "b"})");
  EXPECT_EQ(kind_of([&] { read_bot_detail(root(), "dup"); }), BotError::Kind::FolderAccess);
}

// The record and the instructions are read whole: a record the program writes past a megabyte
// (a long project name in a grant) reads back, and so do instructions of that size.
TEST_F(BotFolders, ReadsTheRecordAndTheInstructionsWholeWhateverTheirSize) {
  const std::string instructions(size_t{3} << 20, 'i');
  make_bot("ana", R"({"name": "Ana"})", instructions);
  const std::string name(size_t{2} << 20, 'p');
  add_bot_grant(root(), "ana", Grant{"p1", name});
  EXPECT_GT(read_file(root() / "ana" / "bot.json").size(), size_t{2} << 20);
  EXPECT_EQ(read_bot_json_in(open_bot_folder(root(), "ana")).projects.at(0).name, name);
  EXPECT_EQ(read_bot_detail(root(), "ana").instructions, instructions);
  ASSERT_EQ(list_bots(root()).size(), 1u);
  EXPECT_EQ(list_bots(root())[0].name, "Ana");
}

TEST_F(BotFolders, DeletesTheFolderButNothingItsLinksPointAt) {
  make_bot("ana", "{}");
  write_file(home_ / "outside" / "keep.md", "keep");
  fs::create_directory_symlink(home_ / "outside", root() / "ana" / "threads");
  delete_bot_folder(root(), "ana");
  EXPECT_FALSE(fs::exists(root() / "ana"));
  EXPECT_EQ(read_file(home_ / "outside" / "keep.md"), "keep");
  EXPECT_EQ(kind_of([&] { delete_bot_folder(root(), "ana"); }), BotError::Kind::BotNotFound);
}

}  // namespace
}  // namespace vesk::desktop::bots
