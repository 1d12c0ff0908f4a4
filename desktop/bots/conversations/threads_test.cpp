// Thread folders on a real bot folder: listing, creation, renaming, deletion and titles.
#include "desktop/bots/conversations/threads.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "core/sqlite/connection.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/registry/error.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using Kind = BotError::Kind;

constexpr std::string_view kA = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kB = "fedcba9876543210fedcba9876543210";

BotError::Kind failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const BotError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no BotError";
  return Kind::InvalidName;
}

void set_folder_time(const fs::path& folder, time_t secs) {
  const struct timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

class BotThreads : public ::testing::Test {
 protected:
  BotThreads() : bot_path_(home_ / "ana") { fs::create_directories(bot_path_); }
  HeldFolder bot() const { return open_held_root(bot_path_); }
  fs::path thread_path(std::string_view id) const { return bot_path_ / "threads" / id; }
  void write_thread(std::string_view id, std::string_view json) const {
    vesk::testing::write_file(thread_path(id) / "thread.json", json);
  }

  vesk::testing::TempDir home_;
  fs::path bot_path_;
};

TEST_F(BotThreads, ABotWithoutThreadsGetsOneUntitledThread) {
  const std::vector<ThreadSummary> listed = list_threads(bot());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(is_plain_thread_id(listed[0].id)) << listed[0].id;
  EXPECT_EQ(listed[0].title, "");
  EXPECT_EQ(listed[0].created_at, listed[0].updated_at);
  EXPECT_TRUE(fs::is_regular_file(thread_path(listed[0].id) / "thread.json"));
  // Listed again, its last activity is its folder's time, which the write of `thread.json` may
  // have carried into the next second.
  struct stat folder {};
  ASSERT_EQ(::stat(thread_path(listed[0].id).c_str(), &folder), 0);
  ThreadSummary again = listed[0];
  again.updated_at =
      std::max(again.created_at, core::fs::UnixSecs{static_cast<uint32_t>(folder.st_mtime)});
  EXPECT_EQ(list_threads(bot()), std::vector<ThreadSummary>{again});
  EXPECT_EQ(default_thread_id(bot()), listed[0].id);
}

TEST_F(BotThreads, ListsOnlyThreadIdsWithReadableThreadJsonNewestFirst) {
  write_thread(kA, R"({"title":"Old","createdAt":100})");
  write_thread(kB, "{}");
  write_thread("notes", "{}");
  write_thread("0123456789abcdef0123456789abcde", "{}");
  write_thread("0123456789ABCDEF0123456789ABCDEF", "{}");
  write_thread("11111111111111111111111111111111", "not json");
  fs::create_directories(thread_path("22222222222222222222222222222222"));
  write_thread("auto-33333333333333333333333333333333", R"({"title":"Nightly","createdAt":50})");
  fs::create_directory_symlink(thread_path(kA), thread_path("44444444444444444444444444444444"));
  // Equal last activity for all three: the later creation comes first.
  for (std::string_view id : {kA, kB, std::string_view("auto-33333333333333333333333333333333")}) {
    set_folder_time(thread_path(id), 2000000000);
  }

  const std::vector<ThreadSummary> listed = list_threads(bot());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], (ThreadSummary{std::string(kA), "Old", {100}, {2000000000}}));
  EXPECT_EQ(listed[1].id, "auto-33333333333333333333333333333333");
  EXPECT_EQ(listed[2], (ThreadSummary{std::string(kB), "", {0}, {2000000000}}));
}

// `thread.json` is read whole: the keys it does not know, however long, are passed over.
TEST_F(BotThreads, AThreadJsonOfAnySizeReads) {
  write_thread(
      kA, R"({"title":"Plans","createdAt":100,"notes":")" + std::string(70'000, 'n') + R"("})");
  const std::vector<ThreadSummary> listed = list_threads(bot());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].title, "Plans");
  EXPECT_EQ(rename_thread(bot(), kA, "Trips").title, "Trips");
}

TEST_F(BotThreads, LastActivityComesFromTheConversationOrElseFileTimes) {
  write_thread(kA, R"({"createdAt":100})");
  write_thread(kB, R"({"createdAt":100})");
  set_folder_time(thread_path(kA), 150);
  set_folder_time(thread_path(kB), 150);
  ChatMessage hello{.id = "m1", .author = Author::User, .text = "hello", .at = {1}};
  append_messages(existing_thread_folder(bot(), kA), {hello});
  set_folder_time(thread_path(kA), 150);
  // A store of a newer version is not read: the thread is still listed, by its file times.
  core::sqlite::Connection::open(thread_path(kB) / "conversation.sqlite3")
      .exec("PRAGMA user_version = 99");
  set_folder_time(thread_path(kB), 150);

  const std::vector<ThreadSummary> listed = list_threads(bot());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, kA);
  EXPECT_GT(listed[0].updated_at.secs, 1'000'000'000u);
  EXPECT_EQ(listed[1], (ThreadSummary{std::string(kB), "", {100}, {150}}));
}

TEST_F(BotThreads, RenameTrimsAndChecksTheTitle) {
  const ThreadSummary made = create_thread(bot());
  EXPECT_EQ(rename_thread(bot(), made.id, "  Plans \n").title, "Plans");
  EXPECT_EQ(failure_of([&] { rename_thread(bot(), made.id, std::string(61, 'x')); }),
            Kind::ThreadTitleTooLong);
  // The length is checked before the thread is looked up.
  EXPECT_EQ(failure_of([&] { rename_thread(bot(), "nope", std::string(61, 'x')); }),
            Kind::ThreadTitleTooLong);
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "é";
  EXPECT_EQ(rename_thread(bot(), made.id, sixty + "   ").title, sixty);
  EXPECT_EQ(rename_thread(bot(), made.id, "   ").title, "");
  const ThreadMeta meta = *read_thread_json(existing_thread_folder(bot(), made.id));
  EXPECT_EQ(meta.created_at, made.created_at);
  EXPECT_EQ(failure_of([&] { rename_thread(bot(), std::string(kB), "x"); }), Kind::ThreadNotFound);
}

TEST_F(BotThreads, CreatingOverAnExistingFolderFailsAndKeepsIt) {
  write_thread(kA, R"({"title":"Kept","createdAt":7})");
  EXPECT_EQ(failure_of([&] { create_thread_folder(bot(), kA, ""); }), Kind::FolderAccess);
  EXPECT_EQ(read_thread_json(existing_thread_folder(bot(), kA))->title, "Kept");
  EXPECT_EQ(failure_of([&] { create_thread_folder(bot(), kB, std::string(61, 'x')); }),
            Kind::ThreadTitleTooLong);
  EXPECT_EQ(failure_of([&] { create_auto_thread(bot(), "xyz", ""); }), Kind::ThreadNotFound);
  EXPECT_EQ(create_auto_thread(bot(), kB, "Nightly").id, "auto-" + std::string(kB));
}

TEST_F(BotThreads, ResolvingAndDeletingNeverFollowLinks) {
  write_thread(kA, "{}");
  const fs::path elsewhere = home_ / "elsewhere";
  vesk::testing::write_file(elsewhere / "thread.json", "{}");
  fs::create_directory_symlink(elsewhere, thread_path(kB));
  EXPECT_EQ(failure_of([&] { existing_thread_folder(bot(), kB); }), Kind::ThreadNotFound);
  EXPECT_EQ(failure_of([&] { delete_thread(bot(), kB); }), Kind::ThreadNotFound);
  EXPECT_TRUE(fs::exists(elsewhere / "thread.json"));
  // A thread.json that is a link does not make a thread.
  const std::string c = "cccccccccccccccccccccccccccccccc";
  fs::create_directories(thread_path(c));
  fs::create_symlink(elsewhere / "thread.json", thread_path(c) / "thread.json");
  EXPECT_EQ(failure_of([&] { existing_thread_folder(bot(), c); }), Kind::ThreadNotFound);
  EXPECT_EQ(failure_of([&] { existing_thread_folder(bot(), "../ana/threads/" + std::string(kA)); }),
            Kind::ThreadNotFound);

  vesk::testing::write_file(thread_path(kA) / "images" / "x.png", "png");
  delete_thread(bot(), kA);
  EXPECT_FALSE(fs::exists(thread_path(kA)));
  EXPECT_EQ(failure_of([&] { delete_thread(bot(), kA); }), Kind::ThreadNotFound);
}

TEST(ThreadTitles, ComeFromTheFirstNonBlankLine) {
  const std::string forty(40, 'a');
  struct Case {
    std::string text, title;
  } cases[] = {
      {"  \r\n\t\n  Plan   the\ttrip \r\nsecond", "Plan the trip"},
      {forty, forty},
      {forty + "b", forty + "…"},
      {std::string(39, 'a') + " bcd", std::string(39, 'a') + "…"},
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(title_from_first_message(c.text), c.title) << c.text;
}

TEST_F(BotThreads, TheFirstMessageTitlesOnlyAnUntitledThread) {
  const ThreadSummary made = create_thread(bot());
  const HeldFolder thread = existing_thread_folder(bot(), made.id);
  EXPECT_TRUE(title_thread_if_untitled(thread, "Trip to Porto"));
  EXPECT_FALSE(title_thread_if_untitled(thread, "Something else"));
  EXPECT_EQ(read_thread_json(thread)->title, "Trip to Porto");
}

}  // namespace
}  // namespace vesk::desktop::bots
