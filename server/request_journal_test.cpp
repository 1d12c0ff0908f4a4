// The request journal on a real folder, in this process.
#include "server/request_journal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "testing/temp_dir.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;

struct JournalFolder {
  JournalFolder() {
    fs::create_directory(temp / "journal");
    fs::permissions(temp / "journal", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("VESK_SERVER_STATE_DIR", (temp / "journal").c_str(), 1);
  }
  ~JournalFolder() { ::unsetenv("VESK_SERVER_STATE_DIR"); }
  testing::TempDir temp;
};

const rpc::Request kRequest = rpc::request::PreparePrompt{"text"};

TEST(RequestJournal, AReplyThatCannotBeRecordedIsStillAnswered) {
  JournalFolder folder;
  const RequestJournal journal = open_request_journal();
  const core::json::Uuid id = core::json::Uuid::v4();
  std::string hex = id.to_string();
  std::erase(hex, '-');
  int runs = 0;
  const JournaledReply answer = answer_journaled(journal, id, kRequest, [&] {
    ++runs;
    // A folder in the reply file's place: the reply cannot be renamed there.
    fs::create_directories(journal.folder / (hex + ".reply") / "in-the-way");
    return rpc::ResponseResult(core::json::Value("done"));
  });
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(answer.stored);
  EXPECT_EQ(answer.reply, rpc::ResponseResult(core::json::Value("done")));
  EXPECT_TRUE(fs::exists(journal.folder / (hex + ".request")));  // a repetition will not run
}

TEST(RequestJournal, SweepsByTheClockItIsGiven) {
  JournalFolder folder;
  const auto now = std::chrono::system_clock::now();
  const RequestJournal journal = open_request_journal(now);
  testing::write_file(journal.folder / "a.request", "x");
  open_request_journal(now + std::chrono::hours(23));
  EXPECT_TRUE(fs::exists(journal.folder / "a.request"));
  const RequestJournal later = open_request_journal(now + std::chrono::hours(25));
  EXPECT_FALSE(fs::exists(journal.folder / "a.request"));
  EXPECT_TRUE(fs::exists(journal.folder / "journal-id"));
  EXPECT_EQ(later.id, journal.id);
}

TEST(RequestJournal, ReadsItsIdWithUnicodeWhiteSpaceAround) {
  JournalFolder folder;
  const core::json::Uuid id = core::json::Uuid::v4();
  testing::write_file(folder.temp / "journal" / "journal-id",
                      "\xC2\xA0" + id.to_string() + "\xE3\x80\x80\n");  // no-break space, U+3000
  EXPECT_EQ(open_request_journal().id, id);
}

TEST(RequestJournal, PrivateFolders) {
  testing::TempDir temp;
  ensure_private_dir(temp / "a" / "b");
  EXPECT_EQ(fs::status(temp / "a" / "b").permissions() & fs::perms::all, fs::perms::owner_all);
  fs::create_directory(temp / "open");
  fs::permissions(temp / "open", fs::perms(0755), fs::perm_options::replace);
  try {
    ensure_private_dir(temp / "open");
    ADD_FAILURE() << "a folder others may read was accepted";
  } catch (const StateFolderError& error) {
    EXPECT_STREQ(error.what(), "the server state directory must be private");
  }
  EXPECT_EQ(fs::status(temp / "open").permissions() & fs::perms::all, fs::perms(0755));
}

}  // namespace
}  // namespace vesk::server
