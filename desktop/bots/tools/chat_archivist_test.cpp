// The memory archivist over a real thread store and a real bot folder, with an engine that
// answers its one-shot prompt from the test.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/confidential_marks.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/thread_views.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/home/memory.hpp"
#include "desktop/bots/registry/deletion.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kThread = "0123456789abcdef0123456789abcdef";

// Answers the archivist with `answer`, keeping every input it was given; a turn's reply waits
// until `release` is called.
class ArchivistEngine final : public BotEngine {
 public:
  EngineReply answer{R"({"notes":[{"topic":"memory","text":"Mora em Lisboa."}]})", true, false};

  EngineReply ask(const std::filesystem::path&, const std::string& system_prompt,
                  const std::string& prompt) override {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(system_prompt.starts_with("Você é o arquivista da memória"));
    inputs_.push_back(prompt);
    changed_.notify_all();
    return answer;
  }
  EngineReply reply(const BotConversation&, const std::string&, TurnObserver&) override {
    std::unique_lock lock(mutex_);
    replying_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return EngineReply{"done", true, false};
  }
  bool stop(const BotConversation&) override { return false; }
  EngineReply reply_with_image(const BotConversation& c, const std::string& text, bool,
                               const std::optional<EngineImage>&, TurnObserver& o) override {
    return reply(c, text, o);
  }
  EngineReply reply_private(const BotConversation& c, const std::string& text, bool,
                            TurnObserver& o) override {
    return reply(c, text, o);
  }

  std::vector<std::string> inputs() {
    std::lock_guard lock(mutex_);
    return inputs_;
  }
  bool wait_inputs(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return inputs_.size() >= count; });
  }
  bool wait_replying() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return replying_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> inputs_;
  bool replying_ = false;
  bool released_ = false;
};

// The part of an archivist input that holds the conversation read.
std::string read_part(const std::string& input) {
  const std::string_view head = "Conversa a ler:\n<<<\n";
  const size_t start = input.find(head);
  if (start == std::string::npos) return "(no conversation)";
  return input.substr(start + head.size(), input.size() - start - head.size() - 4);
}

class Archivist : public ::testing::Test {
 protected:
  Archivist() {
    testing::write_file(root() / "ana" / "bot.json", R"({"name": "Ana"})");
    testing::write_file(root() / "ana" / "INSTRUCTIONS.md", "Be brief.");
    create_thread_folder(open_bot_folder(root(), "ana"), kThread, "");
    chat = BotChat::create(root(), engine);
    chat->set_capture_switch([this] { return capture_on.load(); });
  }
  ~Archivist() override { chat->shut_down(); }

  std::filesystem::path root() const { return dir / "bots"; }
  HeldFolder thread() const {
    return existing_thread_folder(open_bot_folder(root(), "ana"), kThread);
  }
  std::string add(Author author, std::string text) {
    ChatMessage message = new_chat_message(author, std::move(text));
    append_messages(thread(), {message});
    return message.id;
  }
  // Whether each counted message started a run.
  std::vector<bool> count(int times) {
    std::vector<bool> started;
    for (int i = 0; i < times; ++i) {
      started.push_back(chat->count_message_for_capture("ana", std::string(kThread)));
    }
    return started;
  }
  void run() { chat->run_memory_archivist("ana", std::string(kThread)); }
  std::string memory() { return read_memory_file(open_bot_folder(root(), "ana")); }

  testing::TempDir dir;
  std::shared_ptr<ArchivistEngine> engine = std::make_shared<ArchivistEngine>();
  std::shared_ptr<BotChat> chat;
  std::atomic<bool> capture_on = true;
};

TEST_F(Archivist, NothingIsCountedWhileCaptureIsOffAndThreeMessagesStartNoRun) {
  add(Author::User, "Eu moro em Lisboa.");
  capture_on = false;
  EXPECT_EQ(count(4), std::vector<bool>(4, false));
  capture_on = true;
  EXPECT_EQ(count(3), std::vector<bool>(3, false));
  chat->shut_down();
  EXPECT_TRUE(engine->inputs().empty());
  EXPECT_EQ(memory(), "");
}

TEST_F(Archivist, EachRunReadsWhatTheLastLeftAndFilesTheFacts) {
  add(Author::User, "Eu moro em Lisboa.");
  add(Author::Bot, "Que bom!");
  add(Author::Error, "the engine failed");
  Ledger ledger;
  ledger.marked.insert(add(Author::User, "minha senha é 1234"));
  write_confidential_marks(thread(), ledger);
  add(Author::User, "Prefiro respostas curtas.");

  // The fourth counted message starts a run on the chat's pool.
  EXPECT_EQ(count(4), (std::vector<bool>{false, false, false, true}));
  ASSERT_TRUE(engine->wait_inputs(1));
  // The pool's run ends before the runs below start; they are called directly.
  chat->shut_down();
  EXPECT_EQ(read_part(engine->inputs()[0]),
            "Pessoa: Eu moro em Lisboa.\n\nAna: Que bom!\n\nPessoa: Prefiro respostas curtas.");
  EXPECT_NE(memory().find("(percebido) Mora em Lisboa."), std::string::npos);

  // Only the bot wrote since: the mark moves on without asking the engine.
  add(Author::Bot, "Até logo.");
  run();
  EXPECT_EQ(engine->inputs().size(), 1u);

  // A failed engine leaves the stretch to be read again; an answer that is no JSON files nothing
  // and moves the mark.
  add(Author::User, "Tenho um carro azul.");
  engine->answer = EngineReply{"rate limited", false, false};
  run();
  engine->answer = EngineReply{"not json at all", true, false};
  run();
  add(Author::User, "Meu gato se chama Miau.");
  run();
  const std::vector<std::string> inputs = engine->inputs();
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(read_part(inputs[1]), "Pessoa: Tenho um carro azul.");
  EXPECT_EQ(read_part(inputs[2]), "Pessoa: Tenho um carro azul.");
  EXPECT_EQ(read_part(inputs[3]), "Pessoa: Meu gato se chama Miau.");
}

TEST_F(Archivist, ALongStretchIsReadFromItsNewestMessageAsFarAsTheTranscriptReaches) {
  for (char letter : std::string("abc")) add(Author::User, std::string(5000, letter));
  count(1);
  run();
  ASSERT_EQ(engine->inputs().size(), 1u);
  EXPECT_EQ(read_part(engine->inputs()[0]),
            "Pessoa: " + std::string(5000, 'b') + "\n\nPessoa: " + std::string(5000, 'c'));
}

TEST_F(Archivist, ARunWhileTheThreadAnswersDoesNothing) {
  add(Author::User, "Eu moro em Lisboa.");
  count(1);
  auto turn = std::async(std::launch::async, [&] {
    return chat->submit_person_message("ana", std::string(kThread), {"q1", "oi", std::nullopt},
                                       false, {});
  });
  ASSERT_TRUE(engine->wait_replying());
  run();
  EXPECT_TRUE(engine->inputs().empty());
  engine->release();
  turn.get();
  run();
  ASSERT_EQ(engine->inputs().size(), 1u);
  EXPECT_EQ(read_part(engine->inputs()[0]),
            "Pessoa: Eu moro em Lisboa.\n\nPessoa: oi\n\nAna: done");
}

TEST_F(Archivist, ADeletedThreadOrBotLeavesNoCountBehind) {
  EXPECT_EQ(count(3), std::vector<bool>(3, false));
  delete_bot_thread(*chat, "ana", std::string(kThread));
  create_thread_folder(open_bot_folder(root(), "ana"), kThread, "");
  EXPECT_EQ(count(3), std::vector<bool>(3, false));

  ASSERT_FALSE(delete_bot_everywhere(root(), "ana", {chat.get(), nullptr, nullptr}));
  testing::write_file(root() / "ana" / "bot.json", R"({"name": "Ana"})");
  create_thread_folder(open_bot_folder(root(), "ana"), kThread, "");
  EXPECT_EQ(count(3), std::vector<bool>(3, false));
}

}  // namespace
}  // namespace vesk::desktop::bots
