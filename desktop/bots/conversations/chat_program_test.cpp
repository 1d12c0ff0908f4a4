// A bot's chat through the running program's bridge, answered by the fake engine: a slow turn
// with messages sent meanwhile, a turn killed midway that the next start settles, and the
// activity a turn killed as it starts leaves for the next start to show.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "core/json/json.hpp"
#include "core/sqlite/connection.hpp"
#include "core/sqlite/statement.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/fake_bot_engine.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/conversations/turn_records.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "testing/eventually.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = vesk::core::json;
using vesk::testing::read_file;
using vesk::testing::write_file;

// One program over the folders with the reply deltas it announced.
class Program {
 public:
  Program(const vesk::testing::IdeFolders& folders, const fs::path& replies,
          const std::string& dialog = "null")
      : ide_(VESK_IDE_PATH, folders,
             {{"SHELL", "/bin/sh"},
              {"VESK_FAKE_BOT_ENGINE", replies},
              {"VESK_FAKE_DIALOG", dialog}}) {
    ide_.on_frame = [this](std::string_view frame, bool binary) {
      if (!binary) take(json::parse(frame));
    };
  }
  vesk::testing::RunningIde& ide() { return ide_; }
  json::Value call(const char* command, const std::string& args) {
    return ide_.call(command, args);
  }
  // Sends a call without waiting for its answer.
  void send(int id, const char* command, const std::string& args) {
    ide_.send(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + command + R"(","args":)" + args +
              "}");
  }
  // Reads frames until the condition holds.
  template <class Condition>
  void read_until(Condition condition) {
    while (!condition()) {
      bool binary = false;
      const std::string frame = ide_.read_frame(binary);
      if (!binary) take(json::parse(frame));
    }
  }
  std::string deltas;
  std::map<int, json::Value> answers;

 private:
  void take(const json::Value& frame) {
    if (const json::Value* event = frame.get("event")) {
      if (event->as_string() == "bot-reply-delta") {
        deltas += frame.get("payload")->get("text")->as_string();
      }
    } else if (const json::Value* id = frame.get("id")) {
      answers[static_cast<int>(id->number_as_f64())] = frame;
    }
  }
  vesk::testing::RunningIde ide_;
};

using vesk::testing::eventually;

std::string stored_ids(const fs::path& database) {
  auto connection = core::sqlite::Connection::open(database, {.create = false});
  core::sqlite::Statement rows =
      connection.prepare("SELECT id FROM messages ORDER BY slot, placement");
  std::string ids;
  while (rows.step()) ids += rows.text(0) + " ";
  return ids;
}

TEST(ChatProgram, AnswersQueuedTurnsInOrderAndSettlesATurnKilledMidway) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  write_file(folders.home / "bots" / "ana" / "bot.json", R"({"name":"Ana"})");
  write_file(folders.home / "bots" / "ana" / "INSTRUCTIONS.md", "Be brief.");
  const fs::path replies = root.path() / "replies.json";
  write_file(replies, R"({"replies":[{"endsWith":"slow","text":"one two three","delayMs":1500},
                                     {"text":"four five"}]})");
  std::string thread;
  const auto args = [&](const std::string& rest) {
    return R"({"id":"ana","thread":")" + thread + "\"" + rest + "}";
  };
  const auto data = [](const json::Value& answer) { return json::to_string(*answer.get("data")); };
  const auto error_kind = [](const json::Value& answer) {
    return answer.get("error")->get("kind")->as_string();
  };
  {
    Program program(folders, replies);
    thread = program.call("bots_threads", R"({"id":"ana"})")
                 .get("data")
                 ->as_array()[0]
                 .get("id")
                 ->as_string();
    const fs::path folder = folders.home / "bots" / "ana" / "threads" / thread;

    program.send(1, "bots_chat", args(R"(,"text":"first, slow")"));
    program.read_until([&] { return !program.deltas.empty(); });
    program.send(2, "bots_queue_send", args(R"(,"turn":"q2","text":"second")"));
    program.send(3, "bots_queue_send", args(R"(,"turn":"q2","text":"second")"));
    program.send(4, "bots_chat", args(R"(,"text":"third")"));
    program.read_until([&] { return program.answers.size() == 4; });
    EXPECT_EQ(data(program.answers[2]), R"({"status":"queued"})");
    EXPECT_EQ(data(program.answers[3]), R"({"status":"queued"})");
    EXPECT_EQ(error_kind(program.answers[4]), "botBusy");
    EXPECT_EQ(data(program.answers[1]), R"({"ok":true,"text":"one two three"})");

    ASSERT_TRUE(eventually([&] { return data(program.call("bots_turns", args(""))) == "[]"; }));
    EXPECT_EQ(read_file(folder / "turns.json"), "[]");
    const std::string ids = stored_ids(folder / "conversation.sqlite3");
    EXPECT_TRUE(ids.ends_with("-reply q2 q2-reply ")) << ids;
    EXPECT_EQ(program.deltas, "one two threefour five");
    EXPECT_EQ(program.call("bots_threads", R"({"id":"ana"})")
                  .get("data")
                  ->as_array()[0]
                  .get("title")
                  ->as_string(),
              "first, slow");

    // Killed while it writes, the turn stays running in the file.
    program.deltas.clear();
    program.send(5, "bots_queue_send", args(R"(,"turn":"k1","text":"again, slow")"));
    program.read_until([&] { return !program.deltas.empty(); });
    program.ide().stop(SIGKILL);
    EXPECT_NE(read_file(folder / "turns.json").find(R"("state": "running")"), std::string::npos);
  }
  // A chosen name near the limit of 255 bytes still saves: the temporary file has a short name.
  const fs::path saved = root.path() / "saved" / (std::string(247, 'c') + ".png");
  fs::create_directories(saved.parent_path());
  Program program(folders, replies, json::to_string(json::Value(saved.string())));
  EXPECT_EQ(data(program.call("bots_turns", args(""))).find(R"("state":"interrupted")") !=
                std::string::npos,
            true);
  EXPECT_EQ(
      error_kind(program.call("bots_queue_send", args(R"(,"turn":"k1","text":"again, slow")"))),
      "turnInterrupted");
  EXPECT_EQ(data(program.call("bots_retry", args(R"(,"turn":"k1")"))),
            R"({"status":"answered","reply":{"ok":true,"text":"one two three"}})");
  EXPECT_EQ(data(program.call("bots_turns", args(""))), "[]");

  // A picture sent with a message is saved where the dialog points.
  EXPECT_EQ(
      data(program.call("bots_send_image",
                        args(R"(,"turn":"p1","text":"","image":{"name":"cat.png","data":")"
                             "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAC"
                             R"(hwGA60e6kgAAAABJRU5ErkJggg=="})"))),
      R"({"status":"answered","reply":{"ok":true,"text":"four five"}})");
  const json::Value shown = program.call("bots_conversation", args(""));
  const json::Value& picture =
      shown.get("data")->as_array().at(shown.get("data")->as_array().size() - 2);
  const std::string image = picture.get("image")->get("id")->as_string();
  EXPECT_EQ(data(program.call("bots_save_image", args(R"(,"image":")" + image + "\""))), "true");
  EXPECT_EQ(read_file(saved), read_file(folders.home / "bots" / "ana" / "threads" / thread /
                                        "images" / (image + ".png")));
}

TEST(ChatProgram, ATurnKilledAsItStartsShowsAnInterruptedRunAtTheNextStart) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  const fs::path bots = folders.home / "bots";
  write_file(bots / "ana" / "bot.json", R"({"name":"Ana"})");
  write_file(bots / "ana" / "INSTRUCTIONS.md", "Be brief.");
  const std::string thread = "0123456789abcdef0123456789abcdef";
  create_thread_folder(open_bot_folder(bots, "ana"), thread, "");
  const fs::path replies = root.path() / "replies.json";
  write_file(replies, R"({"replies":[{"text":"answered"}]})");

  // A chat that is held in the announcement of its claimed turn, the first moment after the turn
  // is written as running, until it is killed there.
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto chat = BotChat::create(bots, std::make_shared<FakeBotEngine>(replies));
    chat->set_turns_notifier([&](const std::string&) {
      const auto turns = read_turns(existing_thread_folder(open_bot_folder(bots, "ana"), thread));
      if (turns.empty() || turns[0].state != TurnState::Running) return;
      (void)!write(started[1], "s", 1);
      for (;;) pause();
    });
    try {
      chat->submit_person_message("ana", thread, PersonMessage{"q1", "hello", {}}, false, {});
    } catch (...) {
    }
    _exit(0);
  }
  close(started[1]);
  char byte = 0;
  ASSERT_EQ(read(started[0], &byte, 1), 1);
  close(started[0]);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  waitpid(child, &status, 0);

  Program program(folders, replies);
  const std::string args = R"({"id":"ana","thread":")" + thread + R"(","turn":"q1"})";
  EXPECT_NE(json::to_string(*program.call("bots_turns", args).get("data"))
                .find(R"("state":"interrupted")"),
            std::string::npos);
  const auto reply_run = [&]() -> std::string {
    const json::Value runs =
        *program
             .call("bots_activity", R"({"conversation":"bot:ana:)" + thread +
                                        R"(","after":null,"replyIds":["q1-reply"]})")
             .get("data")
             ->get("runs");
    if (runs.as_array().size() != 1) return json::to_string(runs);
    return runs.as_array()[0].get("replyId")->as_string() + " " +
           runs.as_array()[0].get("state")->as_string();
  };
  EXPECT_EQ(reply_run(), "q1-reply interrupted");
  EXPECT_EQ(json::to_string(*program.call("bots_retry", args).get("data")),
            R"({"status":"answered","reply":{"ok":true,"text":"answered"}})");
  EXPECT_EQ(reply_run(), "q1-reply finished");
}

}  // namespace
}  // namespace vesk::desktop::bots
