#include "desktop/bots/conversations/chat.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <utility>

#include "desktop/bots/conversations/fake_bot_engine.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/conversations/turn_records.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/log/kept_log_testing.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kThread = "0123456789abcdef0123456789abcdef";

// What the chat announced, with a wait for a condition on it.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<BotReplyDelta> deltas;
  std::vector<ChatMessage> notices;

  void delta(const BotReplyDelta& delta) {
    std::lock_guard lock(mutex);
    deltas.push_back(delta);
    changed.notify_all();
  }
  void notice(const ChatMessage& message) {
    std::lock_guard lock(mutex);
    notices.push_back(message);
    changed.notify_all();
  }
  // Whether the condition came about; a generous bound keeps a broken chat from hanging.
  template <class Condition>
  bool wait(Condition condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return condition(*this); });
  }
  std::string joined() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& delta : deltas) out += delta.text;
    return out;
  }
};

class BotChatTest : public ::testing::Test {
 protected:
  BotChatTest() {
    testing::write_file(root() / "ana" / "bot.json", R"({"name": "Ana"})");
    testing::write_file(root() / "ana" / "INSTRUCTIONS.md", "Be brief.");
    create_thread_folder(open_bot_folder(root(), "ana"), kThread, "");
  }
  std::filesystem::path root() const { return dir / "bots"; }
  HeldFolder thread() const {
    return existing_thread_folder(open_bot_folder(root(), "ana"), kThread);
  }
  void replies(std::string_view json) { testing::write_file(dir / "replies.json", json); }
  std::shared_ptr<BotChat> make_chat() {
    auto chat = BotChat::create(root(), std::make_shared<FakeBotEngine>(dir / "replies.json"));
    chat->set_reply_delta_notifier([this](const BotReplyDelta& d) { seen.delta(d); });
    chat->set_message_notifier(
        [this](const std::string&, const ChatMessage& m) { seen.notice(m); });
    return chat;
  }
  ReplyDeltaSink sink() {
    return [this](const BotReplyDelta& d) { seen.delta(d); };
  }
  std::vector<std::string> conversation_texts() {
    std::vector<std::string> texts;
    for (const ChatMessage& message : all_messages(thread())) texts.push_back(message.text);
    return texts;
  }

  testing::TempDir dir;
  Seen seen;
};

PersonMessage said(std::string id, std::string text) {
  return PersonMessage{id, text, {}};
}

TEST_F(BotChatTest, ASecondMessageSentTwiceDuringASlowTurnIsQueuedOnceAndAnsweredInOrder) {
  replies(R"({"replies": [
    {"endsWith": "first", "text": "one two three", "delayMs": 1500},
    {"endsWith": "second", "text": "four five"}]})");
  auto chat = make_chat();
  auto first = std::async(std::launch::async, [&] {
    return chat->submit_person_message("ana", std::string(kThread), said("q1", "first"), false,
                                       sink());
  });
  ASSERT_TRUE(seen.wait([](Seen& s) { return !s.deltas.empty(); }));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(chat->submit_person_message("ana", std::string(kThread), said("q2", "second"), true,
                                          sink()),
              Submitted(submitted::Queued{}));
  }
  const auto turns = chat->list_turns("ana", std::string(kThread));
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[0].state, TurnState::Running);
  EXPECT_EQ(turns[1].question.id, "q2");
  EXPECT_EQ(turns[1].state, TurnState::Queued);
  try {
    chat->submit_person_message("ana", std::string(kThread), said("q3", "third"), false, sink());
    ADD_FAILURE() << "a busy thread took a message that may not wait";
  } catch (const BotError& error) {
    EXPECT_EQ(error.kind(), BotError::Kind::BotBusy);
  }
  EXPECT_EQ(first.get(), Submitted(submitted::Answered{BotReply{true, "one two three"}}));
  // The turn that ran the queue answered the queued message before it let the thread go.
  EXPECT_EQ(conversation_texts(),
            (std::vector<std::string>{"first", "one two three", "second", "four five"}));
  EXPECT_EQ(seen.joined(), "one two threefour five");
  for (const auto& delta : seen.deltas) EXPECT_EQ(delta.thread, "bot:ana:" + std::string(kThread));
  EXPECT_TRUE(read_turns(thread()).empty());
  EXPECT_EQ(read_thread_json(thread())->title, "first");
  // Sending an answered message again gives its answer without a turn.
  EXPECT_EQ(
      chat->submit_person_message("ana", std::string(kThread), said("q2", "second"), false, sink()),
      Submitted(submitted::Answered{BotReply{true, "four five"}}));
}

// Whoever hears that a turn ended finds the thread free for the next message.
TEST_F(BotChatTest, ATurnsEndIsAnnouncedOnceTheThreadIsFree) {
  replies(R"({"replies": [{"text": "ok"}]})");
  auto chat = make_chat();
  std::vector<bool> free_when_told;
  chat->set_turns_notifier([&](const std::string&) {
    try {
      chat->without_thread_answer("ana", std::string(kThread), [] {});
      free_when_told.push_back(true);
    } catch (const BotError&) {
      free_when_told.push_back(false);
    }
  });
  EXPECT_EQ(
      chat->submit_person_message("ana", std::string(kThread), said("q1", "hi"), false, sink()),
      Submitted(submitted::Answered{BotReply{true, "ok"}}));
  // Told when the turn was queued, when it was claimed and when it ended.
  EXPECT_EQ(free_when_told, (std::vector<bool>{false, false, true}));
  // A notice's turn alike.
  free_when_told.clear();
  EXPECT_EQ(chat->drive_bot_turn("ana", std::string(kThread), "the build ended", sink()).text,
            "ok");
  EXPECT_EQ(free_when_told, (std::vector<bool>{true}));
}

TEST_F(BotChatTest, MessagesOutsideTheLimitsAreRefused) {
  replies(R"({"replies": [{"text": "ok"}]})");
  auto chat = make_chat();
  for (std::string text : {std::string("   "), std::string(4001, 'a')}) {
    try {
      chat->submit_person_message("ana", std::string(kThread), said("q", text), false, sink());
      ADD_FAILURE() << "accepted " << text.size() << " characters";
    } catch (const BotError& error) {
      EXPECT_EQ(error.kind(), BotError::Kind::InvalidMessage);
    }
  }
  std::string most;
  for (int i = 0; i < 4000; ++i) most += "é";
  EXPECT_EQ(
      chat->submit_person_message("ana", std::string(kThread), said("q", most), false, sink()),
      Submitted(submitted::Answered{BotReply{true, "ok"}}));
}

TEST_F(BotChatTest, AFailedReplyIsAnErrorMessageAndIsAnsweredAgainWithoutATurn) {
  replies(R"({"replies": [{"text": "the engine broke", "ok": false}]})");
  auto chat = make_chat();
  const Submitted failed = submitted::Answered{BotReply{false, "the engine broke"}};
  EXPECT_EQ(
      chat->submit_person_message("ana", std::string(kThread), said("q1", "hi"), false, sink()),
      failed);
  EXPECT_EQ(all_messages(thread()).at(1).author, Author::Error);
  replies("no engine answers from here on");
  EXPECT_EQ(
      chat->submit_person_message("ana", std::string(kThread), said("q1", "hi"), false, sink()),
      failed);
  EXPECT_EQ(all_messages(thread()).size(), 2u);
}

TEST_F(BotChatTest, APictureAloneIsSentWithTheImageQuestion) {
  replies(R"({"replies": [{"endsWith": "Veja a imagem anexada pela pessoa.", "text": "A cat"}]})");
  auto chat = make_chat();
  const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  PersonMessage message{"q1", "  ", AcceptedPicture{bytes, "cat.png", 3, 2}};
  EXPECT_EQ(chat->submit_person_message("ana", std::string(kThread), message, false, sink()),
            Submitted(submitted::Answered{BotReply{true, "A cat"}}));
  const std::vector<ChatMessage> stored = all_messages(thread());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].text, "");
  ASSERT_TRUE(stored[0].image);
  EXPECT_EQ(stored[0].image->provider, std::optional<std::string>("claude"));
  EXPECT_EQ(read_image(thread(), stored[0].image->id), bytes);
  EXPECT_EQ(read_thread_json(thread())->title, "cat.png");
}

TEST_F(BotChatTest, StopEndsTheRunningTurnWithWhatWasWritten) {
  replies(R"({"replies": [{"text": "one two three four five six", "delayMs": 3000}]})");
  auto chat = make_chat();
  auto turn = std::async(std::launch::async, [&] {
    return chat->submit_person_message("ana", std::string(kThread), said("q1", "go"), false,
                                       sink());
  });
  ASSERT_TRUE(seen.wait([](Seen& s) { return !s.deltas.empty(); }));
  EXPECT_FALSE(chat->request_stop("ana", std::string(kThread), std::string("other")));
  EXPECT_TRUE(chat->request_stop("ana", std::string(kThread), std::string("q1")));
  const Submitted answer = turn.get();
  const auto& reply = std::get<submitted::Answered>(answer).reply;
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, seen.joined());
  const std::vector<ChatMessage> stored = all_messages(thread());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(stored[1].stopped);
  EXPECT_EQ(stored[1].author, Author::Bot);
  EXPECT_FALSE(chat->request_stop("ana", std::string(kThread), std::nullopt));
}

// An engine of a test: every turn goes to `reply_private`.
class TestEngine : public BotEngine {
 public:
  EngineReply reply(const BotConversation& c, const std::string& t, TurnObserver& o) override {
    return reply_private(c, t, false, o);
  }
  EngineReply ask(const std::filesystem::path&, const std::string&, const std::string&) override {
    return {};
  }
  bool stop(const BotConversation&) override { return false; }
  EngineReply reply_with_image(const BotConversation& c, const std::string& t, bool,
                               const std::optional<EngineImage>&, TurnObserver& o) override {
    return reply_private(c, t, false, o);
  }
};

// Keeps the prompts it was given and answers each with "answer N".
class PromptRecorder final : public TestEngine {
 public:
  std::vector<std::string> prompts;
  EngineReply reply_private(const BotConversation&, const std::string& text, bool,
                            TurnObserver&) override {
    prompts.push_back(text);
    if (prompts.size() == 2) return EngineReply{"engine failed", false, false};
    return EngineReply{"answer " + std::to_string(prompts.size()), true, false};
  }
};

TEST_F(BotChatTest, ATurnReadsItsHeaderAndTheConversationBeforeItsQuestion) {
  auto engine = std::make_shared<PromptRecorder>();
  auto chat = BotChat::create(root(), engine);
  for (const char* text : {"first", "second", "third"}) {
    chat->submit_person_message("ana", std::string(kThread), said(text, text), false, {});
  }
  ASSERT_EQ(engine->prompts.size(), 3u);
  EXPECT_TRUE(engine->prompts[0].starts_with("Agora: ")) << engine->prompts[0];
  EXPECT_TRUE(engine->prompts[0].ends_with("\nVocê é Ana.\n\nfirst")) << engine->prompts[0];
  // The failed answer is no part of what the bot reads later.
  EXPECT_TRUE(engine->prompts[2].ends_with(
      "\n\nConversa até agora, da mais antiga para a mais nova:\nPessoa: first\n\nAna: answer "
      "1\n\nPessoa: second\n\nÚltima mensagem da pessoa, a que você responde:\nthird"))
      << engine->prompts[2];
}

const std::string kGoneFolder("the run folder a\0b is gone", 26);

// An engine that throws in place of answering in words.
class ThrowingEngine final : public TestEngine {
 public:
  EngineReply reply_private(const BotConversation&, const std::string&, bool,
                            TurnObserver&) override {
    throw BotError::folder_access(kGoneFolder);
  }
};

TEST_F(BotChatTest, AnEngineThatThrowsIsAnsweredWithItsWholeText) {
  auto chat = BotChat::create(root(), std::make_shared<ThrowingEngine>());
  const std::string text = "could not read or write the bot's folder: " + kGoneFolder;
  EXPECT_EQ(chat->submit_person_message("ana", std::string(kThread), said("q1", "hi"), false, {}),
            Submitted(submitted::Answered{BotReply{false, text}}));
  EXPECT_EQ(all_messages(thread()).at(1).text, text);
}

// An engine that has not taken its turn yet when the first stop comes (that stop finds nothing
// to flag), then writes pieces until it is stopped.
class LateEngine final : public TestEngine {
 public:
  std::promise<void> entered;
  std::promise<void> go;
  bool stop(const BotConversation&) override {
    std::lock_guard lock(mutex_);
    if (stops_++ == 0) return false;
    stopped_ = true;
    return true;
  }
  EngineReply reply_private(const BotConversation&, const std::string&, bool,
                            TurnObserver& observer) override {
    entered.set_value();
    go.get_future().wait();
    for (int piece = 0; piece < 1000; ++piece) {
      observer.text_delta("x");
      std::lock_guard lock(mutex_);
      if (stopped_) return EngineReply{"x", true, true};
    }
    return EngineReply{"all of it", true, false};
  }

 private:
  std::mutex mutex_;
  int stops_ = 0;
  bool stopped_ = false;
};

TEST_F(BotChatTest, AStopBeforeTheEngineTookTheTurnReachesItOnceItWrites) {
  auto engine = std::make_shared<LateEngine>();
  auto chat = BotChat::create(root(), engine);
  auto entered = engine->entered.get_future();
  auto turn = std::async(std::launch::async, [&] {
    return chat->submit_person_message("ana", std::string(kThread), said("q1", "go"), false, {});
  });
  entered.wait();
  EXPECT_TRUE(chat->request_stop("ana", std::string(kThread), std::nullopt));
  engine->go.set_value();
  EXPECT_EQ(turn.get(), Submitted(submitted::Answered{BotReply{true, "x"}}));
  EXPECT_TRUE(all_messages(thread()).at(1).stopped);
}

TEST_F(BotChatTest, ATurnOfAChatKilledMidTurnIsSettledAtTheNextStart) {
  replies(R"({"replies": [{"text": "never finished", "delayMs": 60000}]})");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto chat = make_chat();
    try {
      chat->submit_person_message("ana", std::string(kThread), said("q1", "hello"), false, {});
    } catch (...) {
    }
    _exit(0);
  }
  // The child's turn is claimed once the question is in the conversation.
  while (!conversation_has_message(thread(), "q1")) usleep(5'000);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(read_turns(thread()).at(0).state, TurnState::Running);

  replies(R"({"replies": [{"text": "answered now"}]})");
  auto chat = make_chat();
  chat->recover_turns_at_start();
  const auto turns = read_turns(thread());
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].state, TurnState::Interrupted);
  EXPECT_EQ(conversation_texts(), (std::vector<std::string>{"hello"}));
  try {
    chat->submit_person_message("ana", std::string(kThread), said("q1", "hello"), false, sink());
    ADD_FAILURE() << "an interrupted turn was sent again";
  } catch (const BotError& error) {
    EXPECT_EQ(error.kind(), BotError::Kind::TurnInterrupted);
  }
  EXPECT_EQ(chat->retry_turn("ana", std::string(kThread), "q1", sink()),
            Submitted(submitted::Answered{BotReply{true, "answered now"}}));
  EXPECT_EQ(conversation_texts(), (std::vector<std::string>{"hello", "answered now"}));
  EXPECT_TRUE(read_turns(thread()).empty());
}

// Each thread left unsettled is logged with the reader's whole text, past a NUL it quotes.
TEST_F(BotChatTest, AThreadThatCannotBeSettledAtStartLeavesTheOthersSettled) {
  const log::KeptLog& logged = log::KeptLog::installed();
  const HeldFolder bot = open_bot_folder(root(), "ana");
  const std::string other = "11111111111111111111111111111111";
  const std::pair<std::string, std::string> broken[] = {
      {"00000000000000000000000000000000", "not turns"},
      {"22222222222222222222222222222222", R"([{"state": "a\u0000b"}])"},
  };
  create_thread_folder(bot, other, "");
  for (const auto& [id, text] : broken) {
    create_thread_folder(bot, id, "");
    testing::write_file(root() / "ana" / "threads" / id / "turns.json", text);
  }
  ChatMessage question = new_chat_message(Author::User, "asked");
  write_turns(existing_thread_folder(bot, other), {TurnRecord{question, TurnState::Running}});
  make_chat()->recover_turns_at_start();
  for (const auto& [id, text] : broken) {
    EXPECT_EQ(testing::read_file(root() / "ana" / "threads" / id / "turns.json"), text);
  }
  EXPECT_EQ(read_turns(existing_thread_folder(bot, other)).at(0).state, TurnState::Interrupted);
  const std::string prefix =
      "ERROR vesk_ide_lib::bots::bot_chat could not settle the turns of ana: the conversation file "
      "cannot be read, so it was left as it is: ";
  EXPECT_TRUE(logged.holds(prefix + "expected ident at line 1 column 2"));
  EXPECT_TRUE(logged.holds(prefix + "unknown variant `a" + std::string(1, '\0') +
                           "b`, expected one of `queued`, `running`, `interrupted` at line 1 "
                           "column 21"));
}

TEST_F(BotChatTest, ANoticeThatFoundTheThreadBusyIsDeliveredOnceItsTurnEnds) {
  replies(R"({"replies": [
    {"endsWith": "[Vesk] the build ended", "text": "Noted"},
    {"text": "slow answer", "delayMs": 300}]})");
  auto chat = make_chat();
  auto turn = std::async(std::launch::async, [&] {
    return chat->submit_person_message("ana", std::string(kThread), said("q1", "go"), false,
                                       sink());
  });
  ASSERT_TRUE(seen.wait([](Seen& s) { return !s.deltas.empty(); }));
  chat->push_conversation_queue(ThreadConversation{"ana", std::string(kThread)}, "the build ended");
  chat->start_chat_task("ana", std::string(kThread));
  turn.get();
  ASSERT_TRUE(seen.wait([](Seen& s) { return !s.notices.empty(); }));
  EXPECT_EQ(seen.notices[0].text, "Noted");
  EXPECT_EQ(conversation_texts(), (std::vector<std::string>{"go", "slow answer", "Noted"}));
}

TEST_F(BotChatTest, ACancelledQueuedTurnLeavesTheQueue) {
  replies(R"({"replies": [{"text": "slow to come", "delayMs": 3000}]})");
  auto chat = make_chat();
  auto turn = std::async(std::launch::async, [&] {
    return chat->submit_person_message("ana", std::string(kThread), said("q1", "go"), false,
                                       sink());
  });
  ASSERT_TRUE(seen.wait([](Seen& s) { return !s.deltas.empty(); }));
  chat->submit_person_message("ana", std::string(kThread), said("q2", "later"), true, sink());
  chat->cancel_queued_turn("ana", std::string(kThread), "q2");
  for (const std::string id : {"q2", "q1"}) {
    try {
      chat->cancel_queued_turn("ana", std::string(kThread), id);
      ADD_FAILURE() << "cancelled " << id;
    } catch (const BotError& error) {
      EXPECT_EQ(error.kind(), BotError::Kind::TurnNotQueued);
    }
  }
  EXPECT_TRUE(chat->request_stop("ana", std::string(kThread), std::nullopt));
  turn.get();
  EXPECT_EQ(conversation_texts(), (std::vector<std::string>{"go", seen.joined()}));
  EXPECT_TRUE(read_turns(thread()).empty());
}

TEST_F(BotChatTest, ANoticeRunsBeforeTheQueuedTurnsAndAGoneThreadHandsItToTheFirst) {
  replies(R"({"replies": [{"endsWith": "[Vesk] done", "text": "Heard"}, {"text": "Answered"}]})");
  auto chat = make_chat();
  ChatMessage queued;
  queued.id = "q1";
  queued.text = "waiting";
  write_turns(thread(), {TurnRecord{queued, TurnState::Queued}});
  const std::string gone = "ffffffffffffffffffffffffffffffff";
  chat->push_conversation_queue(ThreadConversation{"ana", gone}, "done");
  chat->start_chat_task("ana", gone);
  ASSERT_TRUE(seen.wait([](Seen& s) { return !s.notices.empty(); }));
  chat->shut_down();
  EXPECT_EQ(seen.notices[0].text, "Heard");
  EXPECT_EQ(conversation_texts(), (std::vector<std::string>{"Heard", "waiting", "Answered"}));
  EXPECT_TRUE(read_turns(thread()).empty());
}

TEST_F(BotChatTest, ReportMarkersRunATurnOnlyWithReportsWaiting) {
  replies(R"({"replies": [{"endsWith": "[Vesk] Relatório: pronto", "text": "Read them"}]})");
  auto chat = make_chat();
  const ConversationKey key = ThreadConversation{"ana", std::string(kThread)};
  int handed = 0, taken = 0;
  chat->set_report_handoff([&](const std::string& origin) -> std::optional<HandedReports> {
    EXPECT_EQ(origin, "bot:ana:" + std::string(kThread));
    if (taken++ > 0) return std::nullopt;
    return HandedReports{"Relatório: pronto", [&] { ++handed; }, [] {}};
  });
  chat->push_conversation_queue(key, std::nullopt);
  chat->push_conversation_queue(key, std::nullopt);
  chat->start_chat_task("ana", std::string(kThread));
  ASSERT_TRUE(seen.wait([](Seen& s) { return !s.notices.empty(); }));
  chat->shut_down();
  EXPECT_EQ(handed, 1);
  EXPECT_EQ(taken, 2);
  EXPECT_EQ(conversation_texts(), (std::vector<std::string>{"Read them"}));
}

TEST_F(BotChatTest, ARequestRaisedDuringATurnIsShownAfterItsReply) {
  replies(
      R"({"replies": [{"text": "I need make", "request": {"kind": "commands", "items": ["make *"]}}]})");
  auto engine = std::make_shared<FakeBotEngine>(dir / "replies.json");
  auto chat = BotChat::create(root(), engine);
  std::vector<std::optional<ChatMessage>> posted;
  FakeEngineHooks hooks;
  hooks.request_raised = [&](const BotConversation& c, const AccessRequest& r,
                             const std::string& t) {
    posted.push_back(chat->post_access_request(c.bot, c.id, r, t));
  };
  engine->set_hooks(hooks);
  chat->submit_person_message("ana", std::string(kThread), said("q1", "go"), false, {});
  const std::vector<ChatMessage> stored = all_messages(thread());
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].id, "q1-reply");
  ASSERT_TRUE(stored[2].request);
  EXPECT_EQ(stored[2].request->after_reply, std::optional<std::string>("q1-reply"));
  EXPECT_EQ(stored[2].request->state, AccessState::Pending);
  EXPECT_EQ(released_messages(thread()).size(), 3u);
  // The same request again while the first waits for an answer is not asked twice.
  chat->submit_person_message("ana", std::string(kThread), said("q2", "again"), false, {});
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_FALSE(posted[1].has_value());
  EXPECT_EQ(all_messages(thread()).size(), 5u);
}

// Holds every turn until `expected` turns are inside it at once, or a bound passes.
class GatheringEngine final : public TestEngine {
 public:
  explicit GatheringEngine(size_t expected) : expected_(expected) {}
  EngineReply reply_private(const BotConversation&, const std::string&, bool,
                            TurnObserver&) override {
    std::unique_lock lock(mutex_);
    most_ = std::max(most_, ++inside_);
    gathered_.notify_all();
    gathered_.wait_for(lock, std::chrono::seconds(10), [&] { return most_ >= expected_; });
    --inside_;
    return EngineReply{"heard", true, false};
  }
  size_t most() {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable gathered_;
  const size_t expected_;
  size_t inside_ = 0;
  size_t most_ = 0;
};

TEST_F(BotChatTest, NoticesOfManyThreadsAreAnsweredAllAtOnce) {
  constexpr size_t kThreads = 80;
  auto engine = std::make_shared<GatheringEngine>(kThreads);
  auto chat = BotChat::create(root(), engine);
  chat->set_message_notifier([this](const std::string&, const ChatMessage& m) { seen.notice(m); });
  const HeldFolder bot = open_bot_folder(root(), "ana");
  for (size_t i = 0; i < kThreads; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032zx", i + 1);
    create_thread_folder(bot, id, "");
    chat->push_conversation_queue(ThreadConversation{"ana", id}, "the build ended");
    chat->start_chat_task("ana", id);
  }
  EXPECT_TRUE(seen.wait([&](Seen& s) { return s.notices.size() == kThreads; }));
  chat->shut_down();
  EXPECT_EQ(engine->most(), kThreads);
}

}  // namespace
}  // namespace vesk::desktop::bots
