#include "desktop/bots/conversations/fake_bot_engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

struct Collect final : TurnObserver {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> pieces;
  void text_delta(std::string_view piece) override {
    std::lock_guard lock(mutex);
    pieces.emplace_back(piece);
    changed.notify_all();
  }
  void wait_for(size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return pieces.size() >= count; });
  }
};

TEST(WordPieces, JoinToExactlyTheText) {
  for (std::string text : {"", "one", "  lead and  two spaces\n", "a\tb\r\nc", " "}) {
    std::string joined;
    for (const auto& piece : word_pieces(text)) joined += piece;
    EXPECT_EQ(joined, text);
  }
  EXPECT_EQ(word_pieces("Hi there you"), (std::vector<std::string>{"Hi ", "there ", "you"}));
}

TEST(NoEngine, AnswersEveryTurnThatItCannot) {
  NoEngine engine;
  QuietObserver quiet;
  const auto expected = EngineReply{std::string(kNoEngineText), false, false};
  EXPECT_EQ(engine.reply(BotConversation::thread("ana", "t"), "hi", quiet), expected);
  EXPECT_EQ(engine.ask("/x/ana", "s", "p"), expected);
  EXPECT_FALSE(engine.stop(BotConversation::thread("ana", "t")));
}

TEST(BotConversationKeys, ThreadAndChannel) {
  EXPECT_EQ(BotConversation::thread("scout", "t1").conversation_key(), "bot:scout:t1");
  EXPECT_EQ(BotConversation::of_channel("scout", "general").conversation_key(),
            "bot:scout:ch-general");
}

class FakeEngineTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::filesystem::path file = dir / "replies.json";
};

TEST_F(FakeEngineTest, TakesTheFirstEntryMatchingBotAndPromptEnd) {
  testing::write_file(file, R"({"replies": [
    {"bot": "bob", "text": "bob's"},
    {"endsWith": "weather?", "text": "Sunny", "ok": false},
    {"bot": "ana", "text": "Hello  there"}]})");
  FakeBotEngine engine(file);
  Collect seen;
  EXPECT_EQ(engine.reply(BotConversation::thread("ana", "t"), "how is the weather?", seen),
            (EngineReply{"Sunny", false, false}));
  EXPECT_EQ(engine.reply(BotConversation::thread("ana", "t"), "hi", seen),
            (EngineReply{"Hello  there", true, false}));
  EXPECT_EQ(seen.pieces, (std::vector<std::string>{"Sunny", "Hello  ", "there"}));
  EXPECT_EQ(engine.ask("/home/x/bots/bob", "system", "anything"),
            (EngineReply{"bob's", true, false}));
  const EngineReply none = engine.reply(BotConversation::thread("zed", "t"), "hi", seen);
  EXPECT_FALSE(none.ok);
  testing::write_file(file, "{not json");
  EXPECT_FALSE(engine.reply(BotConversation::thread("ana", "t"), "hi", seen).ok);
}

TEST_F(FakeEngineTest, ToolsAndRequestReachTheHooksBeforeTheText) {
  testing::write_file(file, R"({"replies": [{"text": "Asked", "tools": ["Read", "Bash"],
    "request": {"kind": "commands", "items": ["make *"]}}]})");
  std::vector<std::string> events;
  FakeEngineHooks hooks;
  hooks.tool_used = [&](const std::string& tool) { events.push_back("tool " + tool); };
  hooks.request_raised = [&](const BotConversation& c, const AccessRequest& r,
                             const std::string& t) {
    events.push_back("request " + c.bot + " " + r.items.at(0) + " " + t);
  };
  FakeBotEngine engine(file, hooks);
  struct Order final : TurnObserver {
    std::vector<std::string>* events;
    void text_delta(std::string_view piece) override {
      events->push_back("text " + std::string(piece));
    }
  } order;
  order.events = &events;
  engine.reply(BotConversation::thread("ana", "t"), "go", order);
  EXPECT_EQ(events, (std::vector<std::string>{"tool Read", "tool Bash", "request ana make * Asked",
                                              "text Asked"}));
}

TEST_F(FakeEngineTest, StopAnswersAtOnceWithThePiecesSoFar) {
  testing::write_file(file, R"({"replies": [{"text": "one two three four", "delayMs": 60000}]})");
  FakeBotEngine engine(file);
  const auto conversation = BotConversation::thread("ana", "t");
  EXPECT_FALSE(engine.stop(conversation));
  testing::write_file(file, R"({"replies": [{"text": "one two three four", "delayMs": 2000}]})");
  Collect seen;
  EngineReply answer;
  std::thread turn([&] { answer = engine.reply(conversation, "a", seen); });
  seen.wait_for(1);
  while (!engine.stop(conversation)) std::this_thread::yield();
  turn.join();
  EXPECT_TRUE(answer.stopped);
  EXPECT_TRUE(answer.ok);
  std::string joined;
  for (const auto& piece : seen.pieces) joined += piece;
  EXPECT_EQ(answer.text, joined);
  EXPECT_LT(seen.pieces.size(), 4u);
  EXPECT_FALSE(engine.stop(conversation));
}

}  // namespace
}  // namespace vesk::desktop::bots
