#include "desktop/bots/conversations/store.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/json/json.hpp"
#include "core/sqlite/transaction.hpp"
#include "desktop/bots/conversations/conversation_testing.hpp"
#include "desktop/bots/conversations/paging.hpp"

namespace vesk::desktop::bots {
namespace {

using testing::bot_error_kind;
using testing::ids;
using testing::message;
using testing::request_message;
using Kind = BotError::Kind;

// A version-1 file: both tables, without the four later columns of `messages`.
void write_version_one(const std::filesystem::path& database,
                       const std::vector<std::tuple<int, std::string, std::string>>& rows) {
  auto db = core::sqlite::Connection::open(database);
  db.exec(
      "CREATE TABLE messages (slot INTEGER NOT NULL, placement INTEGER NOT NULL,"
      " id TEXT NOT NULL UNIQUE, body TEXT NOT NULL, pending INTEGER NOT NULL,"
      " visible INTEGER NOT NULL, PRIMARY KEY (slot, placement)) WITHOUT ROWID;"
      "CREATE TABLE conversation_metadata (id INTEGER PRIMARY KEY CHECK (id = 1),"
      " updated_at INTEGER NOT NULL);"
      "INSERT INTO conversation_metadata VALUES (1, 42);");
  for (const auto& [slot, id, body] : rows) {
    db.execute("INSERT INTO messages VALUES (?1, 0, ?2, ?3, 0, 1)", slot, id, body);
  }
  db.set_user_version(1);
}

class ConversationStore : public testing::ConversationFolder {};

TEST_F(ConversationStore, ReaderOfAnEmptyFolderCreatesNothingAndAWriterCreatesTheSchema) {
  EXPECT_FALSE(open_conversation_store(folder(), false).has_value());
  EXPECT_TRUE(released_messages(folder()).empty());
  EXPECT_FALSE(conversation_updated_at(folder()).has_value());
  EXPECT_FALSE(std::filesystem::exists(database()));

  ASSERT_TRUE(open_conversation_store(folder(), true).has_value());
  EXPECT_EQ(raw().user_version(), 2);
  EXPECT_EQ(updated_at(), 0);
  EXPECT_EQ(std::filesystem::status(database()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(raw().query_int64("SELECT count(*) FROM sqlite_master WHERE name IN ('messages',"
                              " 'pending_messages', 'visible_messages', 'conversation_metadata')"),
            4);
}

TEST_F(ConversationStore, LegacyFileIsImportedOnceByTheFirstOpeningEvenARead) {
  const std::vector<ChatMessage> messages = {message("a"), message("b", Author::Bot),
                                             message("a", Author::Bot, "again"), message("c")};
  const std::string text = core::json::to_string(messages);
  vesk::testing::write_file(legacy(), text);
  const auto modified = std::chrono::file_clock::from_sys(
      std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)));
  std::filesystem::last_write_time(legacy(), modified);
  // The change time is read without importing anything.
  EXPECT_EQ(conversation_updated_at(folder()), core::fs::UnixSecs{1'700'000'000});
  EXPECT_FALSE(std::filesystem::exists(database()));

  EXPECT_EQ(ids(released_messages(folder())), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(updated_at(), 1'700'000'000);
  EXPECT_EQ(conversation_updated_at(folder()), core::fs::UnixSecs{1'700'000'000});
  EXPECT_EQ(vesk::testing::read_file(legacy()), text);

  // The repeated id kept its slot free; the next message goes after the last legacy slot.
  append_messages(folder(), {message("d")});
  auto slots = raw().prepare("SELECT id, slot FROM messages ORDER BY slot");
  std::vector<std::pair<std::string, int64_t>> rows;
  while (slots.step()) rows.emplace_back(slots.text(0), slots.int64(1));
  EXPECT_EQ(rows,
            (std::vector<std::pair<std::string, int64_t>>{{"a", 1}, {"b", 2}, {"c", 4}, {"d", 5}}));

  // Removing the legacy file afterwards changes nothing: it is never read again.
  std::filesystem::remove(legacy());
  EXPECT_EQ(ids(released_messages(folder())), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(ConversationStore, BrokenLegacyFileFailsEveryOpeningUntilMended) {
  for (const std::string_view broken :
       {R"({"not":"an array"})", R"([] trailing)", R"([{"id":1}])"}) {
    SCOPED_TRACE(std::string(broken));
    vesk::testing::write_file(legacy(), broken);
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        open_conversation_store(folder(), false);
        ADD_FAILURE() << "opened";
      } catch (const BotError& e) {
        EXPECT_EQ(e.kind(), Kind::UnreadableConversationFile);
        EXPECT_TRUE(std::string(e.what()).starts_with(
            "the conversation file cannot be read, so it was left as it is: "))
            << e.what();
      }
    }
    EXPECT_EQ(raw().user_version(), 0);
    EXPECT_EQ(vesk::testing::read_file(legacy()), broken);
  }
  vesk::testing::write_file(legacy(), core::json::to_string(std::vector{message("a")}));
  EXPECT_EQ(ids(released_messages(folder())), (std::vector<std::string>{"a"}));
}

// The legacy file is read whole: one past 256 MiB reaches the JSON reader (here it holds no JSON
// after its first byte; a file of that size that does would be imported).
TEST_F(ConversationStore, ALegacyFileOfAnySizeIsReadWhole) {
  vesk::testing::write_file(legacy(), "[");
  std::filesystem::resize_file(legacy(), (size_t{256} << 20) + 2);
  try {
    open_conversation_store(folder(), false);
    ADD_FAILURE() << "opened";
  } catch (const BotError& e) {
    EXPECT_EQ(e.kind(), Kind::UnreadableConversationFile) << e.what();
  }
}

TEST_F(ConversationStore, VersionOneFileIsUpgradedFromItsBodies) {
  ChatMessage stopped = message("s", Author::Bot);
  stopped.stopped = true;
  const std::string no_author = R"({"id":"n","text":"x","at":1})";
  write_version_one(
      database(),
      {{1, "r", core::json::to_string(request_message("r", "reply-1", AccessState::Approved))},
       {2, "s", core::json::to_string(stopped)},
       {3, "n", no_author}});
  ASSERT_TRUE(open_conversation_store(folder(), false).has_value());

  auto db = raw();
  EXPECT_EQ(db.user_version(), 2);
  auto rows = db.prepare(
      "SELECT id, author, stopped, after_reply, has_request FROM messages ORDER BY slot");
  std::vector<std::tuple<std::string, std::string, int64_t, std::optional<std::string>, int64_t>>
      got;
  while (rows.step()) {
    got.emplace_back(rows.text(0), rows.text(1), rows.int64(2), rows.optional_text(3),
                     rows.int64(4));
  }
  EXPECT_EQ(got, (decltype(got){{"r", "bot", 0, "reply-1", 1},
                                {"s", "bot", 1, std::nullopt, 0},
                                {"n", "user", 0, std::nullopt, 0}}));
  EXPECT_EQ(updated_at(), 42);
}

TEST_F(ConversationStore, NewerVersionAndLinkedFileAreRefusedUnchanged) {
  {
    auto db = core::sqlite::Connection::open(database());
    db.set_user_version(3);
  }
  const std::string before = vesk::testing::read_file(database());
  EXPECT_EQ(bot_error_kind([&] { open_conversation_store(folder(), true); }),
            Kind::NewerConversation);
  EXPECT_EQ(bot_error_kind([&] { conversation_updated_at(folder()); }), Kind::NewerConversation);
  EXPECT_EQ(vesk::testing::read_file(database()), before);
  EXPECT_EQ(std::string(BotError(Kind::NewerConversation).what()),
            "this conversation was created by a newer version of Vesk");

  std::filesystem::rename(database(), dir_ / "elsewhere.sqlite3");
  std::filesystem::create_symlink(dir_ / "elsewhere.sqlite3", database());
  for (bool create : {false, true}) {
    try {
      open_conversation_store(folder(), create);
      ADD_FAILURE() << "opened a link";
    } catch (const BotError& e) {
      EXPECT_EQ(e.kind(), Kind::ConversationDatabase);
      EXPECT_TRUE(
          std::string(e.what()).starts_with("could not read or write the conversation database: "));
    }
  }
}

TEST_F(ConversationStore, FolderHeldThroughALinkedRootStillOpens) {
  // The root of the bots is the person's choice and may be a link; only links below it are
  // refused, and those the held folder never passes.
  std::filesystem::create_directory_symlink(path(), dir_ / "linked-root");
  append_messages(open_held_root(dir_ / "linked-root"), {message("a")});
  EXPECT_EQ(ids(released_messages(folder())), (std::vector<std::string>{"a"}));
}

TEST_F(ConversationStore, TwoProcessesOpeningAVersionOneFileUpgradeItOnce) {
  write_version_one(database(), {{1, "m", core::json::to_string(message("m", Author::Bot))}});
  // The openers are forked before this process opens the file again, so they share no SQLite
  // state with it. The lock held below keeps both between their first version read and the
  // upgrade; a second upgrade would fail on its first ALTER TABLE (the column exists).
  int go[2];
  int ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      ::close(ready[0]);
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1 || ::write(ready[1], &byte, 1) != 1) ::_exit(3);
      try {
        ::_exit(open_conversation_store(open_held_root(path()), true).has_value() ? 0 : 2);
      } catch (...) {
        ::_exit(1);
      }
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(ready[1]);
  {
    auto holder = raw();
    core::sqlite::Transaction hold(holder);
    const char bytes[2] = {'g', 'g'};
    ASSERT_EQ(::write(go[1], bytes, 2), 2);
    char byte = 0;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    hold.commit();
  }
  ::close(go[1]);
  ::close(ready[0]);
  for (const pid_t pid : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(raw().user_version(), 2);
  EXPECT_EQ(raw().query_int64("SELECT count(*) FROM pragma_table_info('messages')"), 10);
  EXPECT_EQ(raw().query_int64("SELECT has_request FROM messages"), 0);
}

TEST_F(ConversationStore, DerivedColumnsFollowTheMessage) {
  ChatMessage picture = message("picture", Author::Bot, " \u00a0\u3000");
  picture.image = ChatImage{.id = "0123", .name = "a.png", .width = 1, .height = 1};
  append_messages(folder(), {message("plain"), message("error", Author::Error),
                             message("blank", Author::Bot, " \t\n\u2003"), picture,
                             request_message("pending", "r1"),
                             request_message("approved", std::nullopt, AccessState::Approved)});
  auto rows =
      raw().prepare("SELECT id, pending, visible, author, has_request FROM messages ORDER BY slot");
  std::vector<std::tuple<std::string, int64_t, int64_t, std::string, int64_t>> got;
  while (rows.step()) {
    got.emplace_back(rows.text(0), rows.int64(1), rows.int64(2), rows.text(3), rows.int64(4));
  }
  EXPECT_EQ(got, (decltype(got){{"plain", 0, 1, "user", 0},
                                {"error", 0, 0, "error", 0},
                                {"blank", 0, 0, "bot", 0},
                                {"picture", 0, 1, "bot", 0},
                                {"pending", 1, 1, "bot", 1},
                                {"approved", 0, 1, "bot", 1}}));
}

TEST_F(ConversationStore, UnreadableBodyFailsTheWholeRead) {
  append_messages(folder(), {message("a"), message("b")});
  raw().execute("UPDATE messages SET body = '{' WHERE id = 'b'");
  EXPECT_EQ(bot_error_kind([&] { released_messages(folder()); }), Kind::UnreadableConversationFile);
}

}  // namespace
}  // namespace vesk::desktop::bots
