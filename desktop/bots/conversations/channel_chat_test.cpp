// The channel chat on real channel folders and conversation stores, with the fake engine in
// process: who answers (mentions, the decision model, a routing prompt), hand-offs with their
// limit, stops, busy channels, and what the screen is told.
#include "desktop/bots/conversations/channel_chat.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bots/conversations/activity_run.hpp"
#include "desktop/bots/conversations/fake_bot_engine.hpp"
#include "desktop/bots/registry/error.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using Kind = BotError::Kind;
using Events = std::vector<std::string>;
using testing::thrown;
using testing::write_file;

// What the screen would be told, one line per status or added message.
class RecordingSink final : public ChatEventSink {
 public:
  void reply_delta(const std::string& author, std::string_view piece) override {
    std::lock_guard lock(mutex_);
    deltas_[author] += piece;
    changed_.notify_all();
  }
  void channel_status(std::string_view phase, const std::optional<std::string>& author,
                      const std::vector<std::string>& waiting) override {
    std::string line(phase);
    if (author) line += " " + *author;
    if (!waiting.empty()) {
      line += " [";
      for (size_t i = 0; i < waiting.size(); ++i) line += (i ? " " : "") + waiting[i];
      line += "]";
    }
    add(line);
  }
  void message_added(const ChatMessage& m) override {
    add(std::string(author_name(m.author)) + (m.speaker ? " " + *m.speaker : "") + ": " + m.text);
  }
  Events events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::string deltas(const std::string& author) {
    std::lock_guard lock(mutex_);
    return deltas_[author];
  }
  void wait_for_delta(const std::string& author) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !deltas_[author].empty(); });
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  Events events_;
  std::map<std::string, std::string> deltas_;
};

// The decision model's answer, as a channel would get it from the service.
class FixedRouter final : public RoomRouter {
 public:
  explicit FixedRouter(RoomDecision decision) : decision_(std::move(decision)) {}
  RoomDecision route_channel_message(const RoomRoutingRequest& room) const override {
    asked.push_back(room);
    return decision_;
  }
  mutable std::vector<RoomRoutingRequest> asked;

 private:
  RoomDecision decision_;
};

class ChannelChatTest : public ::testing::Test {
 protected:
  fs::path bots() const { return home_ / "bots"; }
  fs::path channels() const { return channels_folder_of(home_.path()); }
  void bot(const std::string& id, const std::string& name, const std::string& provider = "claude",
           const std::string& team = "") {
    const std::string team_json = team.empty() ? "null" : "\"" + team + "\"";
    write_file(bots() / id / "bot.json", "{\"name\":\"" + name + "\",\"provider\":\"" + provider +
                                             "\",\"team\":" + team_json + "}");
    write_file(bots() / id / "INSTRUCTIONS.md", "Helps with " + name + " things.");
  }
  void replies(const std::string& json) { write_file(home_ / "replies.json", json); }
  std::string channel(const std::string& name, const std::vector<std::string>& members) {
    return create_channel(channels(), bots(), NewChannel{name, members}).id;
  }
  Events post(const std::string& id, const std::string& text) {
    RecordingSink sink;
    chat_.post_channel_message(sink, id, text);
    return sink.events();
  }
  std::vector<std::string> stored(const std::string& id) {
    std::vector<std::string> out;
    for (const ChatMessage& m : chat_.channel_conversation(id)) {
      out.push_back(std::string(author_name(m.author)) + (m.speaker ? " " + *m.speaker : "") +
                    (m.stopped ? " (stopped)" : "") + ": " + m.text);
    }
    return out;
  }

  testing::TempDir home_;
  std::shared_ptr<FakeBotEngine> engine_ = std::make_shared<FakeBotEngine>(home_ / "replies.json");
  std::shared_ptr<const RoomRouter> router_;
  ChannelChat chat_{channels(), bots(), [this] { return engine_; }, [this] { return router_; }};
};

TEST_F(ChannelChatTest, MessagesAreCheckedAndAChannelWithoutBotsGoesIdle) {
  bot("ana", "Ana");
  const std::string id = channel("Lonely", {"ana"});
  fs::remove_all(bots() / "ana");

  EXPECT_EQ(thrown<BotError>([&] { post("gone", "   "); }).kind(), Kind::InvalidMessage);
  EXPECT_EQ(thrown<BotError>([&] { post("gone", "hi"); }).kind(), Kind::ChannelNotFound);
  std::string longest;
  for (int i = 0; i < 4000; ++i) longest += "é";
  EXPECT_EQ(thrown<BotError>([&] { post(id, longest + "é"); }).kind(), Kind::InvalidMessage);

  EXPECT_EQ(post(id, "  " + longest + "\n"), (Events{"user: " + longest, "idle"}));
  EXPECT_EQ(stored(id), (std::vector<std::string>{"user: " + longest}));
}

TEST_F(ChannelChatTest, MentionsChooseInChannelOrderOverTheDecisionModel) {
  bot("ana", "Ana", "claude", "Ops");
  bot("bob", "Bob");
  bot("cy", "Cy");
  router_ = std::make_shared<FixedRouter>(room_decision::Picked{"cy", 0.9});
  engine_->set_hooks({.tool_used =
                          [](const std::string& tool) {
                            update_activity_run_body(update_activity_run(tool), true);
                          },
                      .request_raised = {}});
  replies(R"({"replies": [
    {"bot": "ana", "endsWith": "Você é Ana (equipe Ops).\nMembros do canal: Ana (Ops), Bob, Cy.\n\nConversa neste canal, da mais antiga para a mais nova:\nPessoa: @BOB and @ana, hi\n\nResponda à última mensagem, como Ana.", "text": "Hi from Ana", "tools": ["Read"]},
    {"bot": "bob", "endsWith": "Pessoa: @BOB and @ana, hi\n\nAna: Hi from Ana\n\nResponda à última mensagem, como Bob.", "text": "Bob here"}
  ]})");
  const std::string id = channel("Crew", {"ana", "bob", "cy"});
  RecordingSink sink;
  chat_.post_channel_message(sink, id, "@BOB and @ana, hi");

  EXPECT_EQ(sink.events(),
            (Events{"user: @BOB and @ana, hi", "routing", "answering ana [bob]",
                    "bot ana: Hi from Ana", "answering bob", "bot bob: Bob here", "idle"}));
  EXPECT_EQ(sink.deltas("ana"), "Hi from Ana");
  EXPECT_EQ(stored(id), (std::vector<std::string>{"user: @BOB and @ana, hi", "bot ana: Hi from Ana",
                                                  "bot bob: Bob here"}));
  EXPECT_TRUE(static_cast<const FixedRouter&>(*router_).asked.empty());

  std::vector<std::string> replies_ids;
  for (const ChatMessage& m : chat_.channel_conversation(id)) {
    if (m.author == Author::Bot) replies_ids.push_back(m.id);
  }
  const ActivitySnapshot activity = chat_.channel_activity_snapshot(id, std::nullopt, replies_ids);
  ASSERT_EQ(activity.runs.size(), 2u);
  for (const ActivityRun& run : activity.runs) {
    EXPECT_EQ(run.state, ActivityOutcome::Finished);
    EXPECT_EQ(run.steps.size(), run.author == "ana" ? 1u : 0u);
  }
}

TEST_F(ChannelChatTest, TheDecisionModelPicksWhenNobodyIsMentioned) {
  bot("a", "Ann");
  bot("b", "Ben");
  bot("c", "Cat");
  replies(R"({"replies": [{"text": "ok"}]})");
  const std::string id = channel("Three", {"a", "b", "c"});
  struct Case {
    RoomDecision decision;
    Events answering;
  };
  for (const Case& c : std::vector<Case>{
           {room_decision::Unsure{"not sure"}, {"answering a"}},
           {room_decision::Everyone{0.8}, {"answering a [b c]", "answering b [c]", "answering c"}},
           {room_decision::Picked{"b", 0.7}, {"answering b"}},
       }) {
    auto router = std::make_shared<FixedRouter>(c.decision);
    router_ = router;
    Events answering;
    for (const std::string& e : post(id, "who knows?")) {
      if (e.starts_with("answering")) answering.push_back(e);
    }
    EXPECT_EQ(answering, c.answering);
    ASSERT_EQ(router->asked.size(), 1u);
    EXPECT_EQ(router->asked[0].room, "Three");
    EXPECT_EQ(router->asked[0].message.text, "who knows?");
    EXPECT_EQ(router->asked[0].bots.size(), 3u);
  }
  // What came before: the person and the members by name, the new message left out.
  const std::vector<RoomMessage>& recent =
      static_cast<const FixedRouter&>(*router_).asked[0].recent;
  ASSERT_EQ(recent.size(), 6u);
  EXPECT_EQ(recent[0].from, "Pessoa");
  EXPECT_EQ(recent[1].from, "Ann");
  EXPECT_EQ(recent[5].from, "Cat");
}

TEST_F(ChannelChatTest, ARoutingPromptDecidesWithoutTheDecisionModel) {
  bot("a", "Ann", "chatgpt");
  bot("b", "Ben", "claude");
  router_ = std::make_shared<FixedRouter>(room_decision::Unavailable{});
  // The routing answer comes fenced and names b, a, b and a stranger; b's own turn fails.
  replies(R"({"replies": [
    {"bot": "room", "endsWith": "Decida quem responde à última mensagem da pessoa.",
     "text": "```json\n{\"answer\": [\"b\", \"a\", \"b\", \"x\"]}\n```"},
    {"bot": "a", "endsWith": "Pessoa: who?\n\nResponda à última mensagem, como Ann.", "text": "Ann answers"}
  ]})");
  const std::string id = channel("Room", {"a", "b"});
  const Events events = post(id, "who?");
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[2], "answering b [a]");
  EXPECT_TRUE(events[3].starts_with("error b: ")) << events[3];
  EXPECT_EQ((Events{events[4], events[5], events[6]}),
            (Events{"answering a", "bot a: Ann answers", "idle"}));

  // A routing prompt whose answer holds no decision, and one that fails, leave notes.
  replies(R"({"replies": [{"bot": "room", "text": "nobody, I think"}]})");
  EXPECT_EQ(post(id, "again?"),
            (Events{"user: again?", "routing", "error: Could not decide who answers.", "idle"}));
  replies(R"({"replies": []})");
  const Events failed = post(id, "and now?");
  ASSERT_EQ(failed.size(), 4u);
  EXPECT_TRUE(failed[2].starts_with("error: ")) << failed[2];
  EXPECT_NE(failed[2], "error: Could not decide who answers.");
}

TEST_F(ChannelChatTest, ChatGptMembersAloneRouteInTheFirstOnesFolder) {
  bot("g1", "Gus", "chatgpt");
  bot("g2", "Gia", "chatgpt");
  replies(R"({"replies": [
    {"bot": "g1", "endsWith": "Decida quem responde à última mensagem da pessoa.", "text": "{\"answer\": [\"g2\"]}"},
    {"bot": "g2", "text": "Gia here"}
  ]})");
  const std::string id = channel("Gpts", {"g1", "g2"});
  EXPECT_EQ(post(id, "anyone?"),
            (Events{"user: anyone?", "routing", "answering g2", "bot g2: Gia here", "idle"}));
}

TEST_F(ChannelChatTest, HandOffsStopAtFivePerMessageWithOneNote) {
  const std::vector<std::string> ids = {"a", "b", "c", "d", "e", "f", "g"};
  const std::vector<std::string> names = {"Al", "Bo", "Cy", "Di", "Ed", "Fy", "Gu"};
  for (size_t i = 0; i < ids.size(); ++i) bot(ids[i], names[i]);
  replies(R"({"replies": [
    {"bot": "a", "text": "@Bo @Cy @Di @Ed @Fy @Gu over to you, @Al"},
    {"bot": "b", "text": "@Al again, and @Cy"},
    {"text": "done"}
  ]})");
  const std::string id = channel("Seven", ids);
  const Events events = post(id, "@al start");
  EXPECT_EQ(events,
            (Events{"user: @al start", "routing", "answering a",
                    "bot a: @Bo @Cy @Di @Ed @Fy @Gu over to you, @Al",
                    "error: Automatic @ handoff limit reached (5 per message). Not asked: "
                    "Gu. Mention them with @ to ask again.",
                    "answering b [c d e f]", "bot b: @Al again, and @Cy", "answering c [d e f]",
                    "bot c: done", "answering d [e f]", "bot d: done", "answering e [f]",
                    "bot e: done", "answering f", "bot f: done", "idle"}));
  EXPECT_EQ(stored(id).size(), 8u);
}

TEST_F(ChannelChatTest, AStopDuringTheSecondOfThreeEndsTheExchange) {
  bot("a", "Al");
  bot("b", "Bo");
  bot("c", "Cy");
  replies(R"({"replies": [
    {"bot": "b", "text": "one two three four five six seven eight nine ten", "delayMs": 4000},
    {"text": "quick"}
  ]})");
  const std::string id = channel("Trio", {"a", "b", "c"});
  RecordingSink sink;
  std::thread exchange([&] { chat_.post_channel_message(sink, id, "@al @bo @cy go"); });
  sink.wait_for_delta("b");

  EXPECT_EQ(thrown<BotError>([&] { post(id, "me too"); }).kind(), Kind::ChannelBusy);
  EXPECT_EQ(thrown<BotError>([&] { chat_.delete_channel_when_idle(id); }).kind(),
            Kind::ChannelBusy);
  EXPECT_TRUE(chat_.stop_channel(id));
  exchange.join();

  const Events events = sink.events();
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[4], "answering b [c]");
  EXPECT_EQ(events.back(), "idle");
  const std::vector<ChatMessage> messages = chat_.channel_conversation(id);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[2].stopped);
  EXPECT_EQ(messages[2].speaker, "b");
  EXPECT_EQ(messages[2].author, Author::Bot);
  EXPECT_TRUE(std::string("one two three four five six seven eight nine ten")
                  .starts_with(messages[2].text));
  EXPECT_LT(messages[2].text.size(), 49u);

  EXPECT_FALSE(chat_.stop_channel(id));
  chat_.delete_channel_when_idle(id);
  EXPECT_FALSE(fs::exists(channels() / id));
}

// A member resumed after an approval answers from the notice: at once in a quiet channel, after
// the members of the running exchange in a busy one.
TEST_F(ChannelChatTest, AResumedMemberAnswersAtOnceOrAfterTheRunningExchange) {
  bot("a", "Al");
  bot("b", "Bo");
  replies(R"({"replies": [
    {"bot": "b", "text": "slow words come one by one", "delayMs": 1500},
    {"endsWith": "[Vesk] Go on.", "text": "Going on"}
  ]})");
  const std::string id = channel("Pair", {"a", "b"});
  RecordingSink now;
  const std::optional<ChatMessage> reply = chat_.resume_member(now, id, "a", "Go on.");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "Going on");
  EXPECT_EQ(now.events(), (Events{"answering a", "bot a: Going on", "idle"}));
  EXPECT_FALSE(chat_.resume_member(now, id, "zed", "Go on."));

  RecordingSink sink;
  std::thread exchange([&] { chat_.post_channel_message(sink, id, "@bo hi"); });
  sink.wait_for_delta("b");
  RecordingSink joined;
  EXPECT_FALSE(chat_.resume_member(joined, id, "a", "Go on."));
  exchange.join();
  EXPECT_EQ(sink.events(),
            (Events{"user: @bo hi", "routing", "answering b", "bot b: slow words come one by one",
                    "answering a", "bot a: Going on", "idle"}));
  EXPECT_TRUE(joined.events().empty());
  EXPECT_EQ(stored(id).size(), 4u);
}

TEST_F(ChannelChatTest, AStoreFailureEndsTheExchangeAndFreesTheChannel) {
  bot("a", "Al");
  bot("b", "Bo");
  replies(R"({"replies": [{"text": "slow words come one by one", "delayMs": 1500}]})");
  const std::string id = channel("Pair", {"a", "b"});
  RecordingSink sink;
  std::optional<BotError::Kind> failure;
  std::thread exchange([&] {
    try {
      chat_.post_channel_message(sink, id, "@al @bo go");
    } catch (const BotError& e) {
      failure = e.kind();
    }
  });
  sink.wait_for_delta("a");
  // The store is taken away while Al writes: a folder stands where the database was.
  const fs::path database = channels() / id / "conversation.sqlite3";
  fs::rename(database, home_ / "kept.sqlite3");
  fs::create_directory(database);
  exchange.join();

  EXPECT_EQ(failure, Kind::ConversationDatabase);
  EXPECT_EQ(sink.events().back(), "answering a [b]");
  EXPECT_FALSE(chat_.stop_channel(id));
  const ActivitySnapshot activity = chat_.channel_activity_snapshot(id, std::nullopt, {});
  ASSERT_EQ(activity.runs.size(), 1u);
  EXPECT_EQ(activity.runs[0].state, ActivityOutcome::Interrupted);
  chat_.delete_channel_when_idle(id);
}

}  // namespace
}  // namespace vesk::desktop::bots
