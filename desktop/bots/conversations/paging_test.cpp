#include "desktop/bots/conversations/paging.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/bots/conversations/conversation_testing.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {
namespace {

using testing::bot_error_kind;
using testing::ids;
using testing::message;
using testing::request_message;
using Kind = BotError::Kind;
using Ids = std::vector<std::string>;

// Keeps the warnings written while the tests run.
class KeptWarnings : public log::Logger {
 public:
  static KeptWarnings& installed() {
    static KeptWarnings* kept = [] {
      auto logger = std::make_unique<KeptWarnings>();
      KeptWarnings* raw = logger.get();
      log::install(std::move(logger));
      log::set_max_level(log::Level::Warn);
      return raw;
    }();
    return *kept;
  }
  bool enabled(log::Level level) const override { return level <= log::Level::Warn; }
  void write(log::Level, std::string_view target, std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(target) + " " + std::string(text));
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

class ConversationPaging : public testing::ConversationFolder {
 protected:
  // Messages m1 .. m<count>, appended in order.
  void fill(int count, int first = 1) {
    std::vector<ChatMessage> messages;
    for (int i = first; i < first + count; ++i)
      messages.push_back(message("m" + std::to_string(i)));
    append_messages(folder(), messages);
  }
  static Ids range(int first, int last) {
    Ids out;
    for (int i = first; i <= last; ++i) out.push_back("m" + std::to_string(i));
    return out;
  }
  ConversationPage before(std::optional<std::string> cursor, uint32_t limit) {
    return conversation_page_before(folder(), cursor, limit);
  }
};

TEST_F(ConversationPaging, NewestPageAndTheOneBeforeItCarryTheirCursors) {
  fill(5);
  const ConversationPage newest = before(std::nullopt, 3);
  EXPECT_EQ(ids(newest.messages), range(3, 5));
  EXPECT_EQ(newest.older_cursor, "m3");
  EXPECT_EQ(newest.newer_cursor, std::nullopt);

  const ConversationPage older = before("m3", 3);
  EXPECT_EQ(ids(older.messages), range(1, 2));
  EXPECT_EQ(older.older_cursor, std::nullopt);
  EXPECT_EQ(older.newer_cursor, "m2");

  const ConversationPage after = conversation_page_after(folder(), "m2", 2);
  EXPECT_EQ(ids(after.messages), range(3, 4));
  EXPECT_EQ(after.older_cursor, "m3");
  EXPECT_EQ(after.newer_cursor, "m4");

  const ConversationPage past_end = conversation_page_after(folder(), "m5", 3);
  EXPECT_EQ(past_end, ConversationPage{});
}

TEST_F(ConversationPaging, LimitIsAtLeastOneAndAtMostAHundred) {
  fill(150);
  EXPECT_EQ(ids(before(std::nullopt, 0).messages), range(150, 150));
  EXPECT_EQ(before(std::nullopt, 1000).messages.size(), 100u);
  EXPECT_EQ(conversation_page_around(folder(), "m75", 1000).messages.size(), 100u);
}

TEST_F(ConversationPaging, CursorsOutsideTheConversationAreGone) {
  EXPECT_EQ(before(std::nullopt, 5), ConversationPage{});
  EXPECT_FALSE(std::filesystem::exists(database()));
  const std::vector<std::function<void()>> reads = {
      [&] { before("gone", 5); }, [&] { conversation_page_after(folder(), "gone", 5); },
      [&] { conversation_page_around(folder(), "gone", 5); }};
  for (const auto& read : reads) EXPECT_EQ(bot_error_kind(read), Kind::PositionGone);
  fill(2);
  for (const auto& read : reads) EXPECT_EQ(bot_error_kind(read), Kind::PositionGone);
  EXPECT_EQ(std::string(BotError(Kind::PositionGone).what()),
            "this position is no longer in the conversation");
}

TEST_F(ConversationPaging, AroundLeansToTheNewerSide) {
  fill(211);
  struct Case {
    std::string centre;
    uint32_t limit;
    Ids window;
    std::optional<std::string> older, newer;
  };
  // m11 has 10 older and 200 newer messages; m201 has 200 older and 10 newer.
  const std::vector<Case> cases = {
      {"m11", 100, range(1, 100), std::nullopt, "m100"},
      {"m201", 100, range(112, 211), "m112", std::nullopt},
      {"m11", 1, {"m11"}, "m11", "m11"},
      {"m1", 1, {"m1"}, std::nullopt, "m1"},
      {"m100", 4, range(98, 101), "m98", "m101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centre + " limit " + std::to_string(c.limit));
    const ConversationPage page = conversation_page_around(folder(), c.centre, c.limit);
    EXPECT_EQ(ids(page.messages), c.window);
    EXPECT_EQ(page.older_cursor, c.older);
    EXPECT_EQ(page.newer_cursor, c.newer);
  }
}

TEST_F(ConversationPaging, PendingRequestStaysHiddenUntilItsReplyLands) {
  fill(3);
  append_messages(folder(), {request_message("ask", "m5-reply")});
  fill(2, 4);
  const auto hidden = [&] {
    EXPECT_EQ(ids(before(std::nullopt, 100).messages), range(1, 5));
    EXPECT_TRUE(before(std::nullopt, 2).pending_requests.empty());
    EXPECT_EQ(last_visible_message(folder())->id, "m5");
    EXPECT_EQ(ids(released_messages(folder())), range(1, 5));
    EXPECT_EQ(bot_error_kind([&] { conversation_page_around(folder(), "ask", 3); }),
              Kind::PositionGone);
    EXPECT_EQ(all_messages(folder()).size(), 6u);
  };
  hidden();
  // A reply that carries a request of its own does not release it.
  append_messages(folder(), {request_message("m5-reply", std::nullopt, AccessState::Approved)});
  EXPECT_EQ(ids(released_messages(folder())), (Ids{"m1", "m2", "m3", "m4", "m5", "m5-reply"}));
  std::vector<ChatMessage> stored = all_messages(folder());
  stored.pop_back();
  replace_messages(folder(), stored);
  hidden();

  append_messages(folder(), {message("m5-reply", Author::Bot, "done")});
  const ConversationPage newest = before(std::nullopt, 2);
  EXPECT_EQ(ids(newest.messages), (Ids{"m5", "m5-reply"}));
  EXPECT_EQ(ids(newest.pending_requests), (Ids{"ask"}));
  const ConversationPage all = before(std::nullopt, 100);
  EXPECT_EQ(ids(all.messages), (Ids{"m1", "m2", "m3", "ask", "m4", "m5", "m5-reply"}));
  EXPECT_TRUE(all.pending_requests.empty());
  EXPECT_EQ(last_visible_message(folder())->id, "m5-reply");
}

TEST_F(ConversationPaging, StaleRequestsAreDiscardedWithAWarning) {
  KeptWarnings& warnings = KeptWarnings::installed();
  warnings.take();
  discard_stale_pending(folder());
  vesk::testing::write_file(legacy(), "[]");
  discard_stale_pending(folder());
  EXPECT_FALSE(std::filesystem::exists(database()));
  std::filesystem::remove(legacy());

  append_messages(folder(), {message("q"), request_message("stale", "q-reply"),
                             request_message("free", std::nullopt)});
  const int64_t touched = updated_at();
  raw().execute("UPDATE conversation_metadata SET updated_at = 5");
  discard_stale_pending(folder());
  EXPECT_EQ(ids(all_messages(folder())), (Ids{"q", "free"}));
  EXPECT_EQ(updated_at(), 5);
  EXPECT_GT(touched, 5);
  EXPECT_EQ(warnings.take(),
            (std::vector<std::string>{
                "vesk_ide_lib::bots::bot_conversation::store::paging discarded 1 access "
                "request(s) whose reply never landed in " +
                path().string()}));
}

TEST_F(ConversationPaging, AppendSkipsStoredIdsAndTouchesOnlyWhenItAdds) {
  append_messages(folder(), {message("b")});
  raw().execute("UPDATE conversation_metadata SET updated_at = 5");
  append_messages(folder(), {message("b", Author::Bot, "changed")});
  EXPECT_EQ(updated_at(), 5);
  EXPECT_EQ(released_messages(folder()).front().text, "text");

  append_messages(folder(), {message("a"), message("b")});
  EXPECT_GT(updated_at(), 5);
  EXPECT_EQ(ids(released_messages(folder())), (Ids{"b", "a"}));
  EXPECT_EQ(raw().query_int64("SELECT slot FROM messages WHERE id = 'a'"), 2);
}

TEST_F(ConversationPaging, InsertBesideShiftsTheLaterPlacementsOfTheSlot) {
  fill(7);
  insert_message_after(folder(), "m7", message("y"));
  insert_message_after(folder(), "m7", message("x"));
  insert_message_before(folder(), "m7", message("w"));
  insert_message_after(folder(), "missing", message("end"));
  insert_message_before(folder(), "m1", message("m7"));  // stored already: nothing changes
  auto rows =
      raw().prepare("SELECT id, slot, placement FROM messages WHERE slot >= 7 ORDER BY 2, 3");
  std::vector<std::tuple<std::string, int64_t, int64_t>> got;
  while (rows.step()) got.emplace_back(rows.text(0), rows.int64(1), rows.int64(2));
  EXPECT_EQ(got,
            (decltype(got){{"w", 7, 0}, {"m7", 7, 1}, {"x", 7, 2}, {"y", 7, 3}, {"end", 8, 0}}));
  EXPECT_EQ(ids(conversation_page_after(folder(), "m6", 10).messages),
            (Ids{"w", "m7", "x", "y", "end"}));
}

TEST_F(ConversationPaging, ReplaceIsAllOrNothing) {
  fill(3);
  EXPECT_EQ(bot_error_kind([&] {
              replace_messages(folder(), {message("a"), message("a")});
            }),
            Kind::ConversationDatabase);
  EXPECT_EQ(ids(all_messages(folder())), range(1, 3));
  replace_messages(folder(), {message("m3"), message("z")});
  EXPECT_EQ(ids(all_messages(folder())), (Ids{"m3", "z"}));
  EXPECT_EQ(raw().query_int64("SELECT max(slot) FROM messages"), 2);
}

TEST_F(ConversationPaging, QueryPicksAroundThenAfterThenBefore) {
  fill(9);
  const auto page = [&](PageQuery query) {
    query.limit = 3;
    return ids(read_conversation_page(folder(), query).messages);
  };
  EXPECT_EQ(page({.before = "m9", .around = "m5", .after = "m1"}), range(4, 6));
  EXPECT_EQ(page({.before = "m9", .after = "m1"}), range(2, 4));
  EXPECT_EQ(page({.before = "m9"}), range(6, 8));
  EXPECT_EQ(page({}), range(7, 9));
  EXPECT_EQ(ids(conversation_page_at(folder(), "m2", 1).messages), (Ids{"m2"}));
  EXPECT_EQ(conversation_page_at(folder(), "gone", 1), ConversationPage{});
}

TEST_F(ConversationPaging, NewestFirstVisitReadsOnlyWhatItTakes) {
  fill(4);
  Ids seen;
  visit_released_newest_first(folder(), [&](const ChatMessage& m) {
    seen.push_back(m.id);
    return seen.size() < 2;
  });
  EXPECT_EQ(seen, (Ids{"m4", "m3"}));
  EXPECT_TRUE(conversation_has_message(folder(), "m2"));
  EXPECT_FALSE(conversation_has_message(folder(), "m9"));
}

TEST(ConversationRequests, ReleasedInMemoryByAPlainReply) {
  const ChatMessage ask = request_message("ask", "r");
  EXPECT_TRUE(request_is_released(request_message("free", std::nullopt), {}));
  EXPECT_FALSE(request_is_released(ask, {message("r")}));
  EXPECT_FALSE(request_is_released(ask, {request_message("r", std::nullopt)}));
  EXPECT_TRUE(request_is_released(ask, {message("r", Author::Bot)}));
  EXPECT_TRUE(request_is_released(ask, {message("r", Author::Error)}));
}

}  // namespace
}  // namespace vesk::desktop::bots
