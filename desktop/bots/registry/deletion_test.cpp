// Deleting a bot in a temporary home over a real team store: the folder goes without touching
// what its links point at, then its commands and its team members; a running answer refuses it.
#include "desktop/bots/registry/deletion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/bots/registry/delete_commands.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/processes.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/orchestration/testing/fake_orchestration_host.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using teams::testing::TeamDatabase;
using vesk::testing::read_file;
using vesk::testing::write_file;

// A set of running answers as the conversations keep it.
class Answers : public AnsweringBots {
 public:
  explicit Answers(std::set<std::string> keys) : keys_(std::move(keys)) {}
  void without_answers(std::string_view bot_id, const std::function<void()>& body) override {
    std::lock_guard lock(mutex_);
    for (const std::string& key : keys_) {
      if (is_answer_of_bot(key, bot_id)) throw BotError(BotError::Kind::BotBusy);
    }
    body();
  }

 private:
  std::mutex mutex_;
  std::set<std::string> keys_;
};

class BotDeletion : public ::testing::Test {
 protected:
  fs::path root() const { return home_ / "bots"; }
  void make_bot(const std::string& id) {
    write_file(root() / id / "bot.json", "{}");
    write_file(root() / id / "INSTRUCTIONS.md", "Be brief.");
    write_file(root() / id / "threads" / "t1" / "turns.json", "[]");
  }
  // Records the stopped commands; removes the bot's members and those below them with plain SQL.
  BotDeletionParts parts(Answers* answers = nullptr) {
    BotDeletionParts out;
    out.answering = answers;
    out.stop_commands = [this](std::string_view id) { stopped_.emplace_back(id); };
    out.remove_team_members = [this](std::string_view id) {
      const std::string before = db_.rows("SELECT count(*) FROM team_members");
      db_.exec(
          "WITH RECURSIVE taken(id) AS (SELECT id FROM team_members WHERE kind = 'bot' AND "
          "bot_id = '" +
          std::string(id) +
          "' UNION SELECT m.id FROM team_members m JOIN taken "
          "ON m.parent_id = taken.id) DELETE FROM team_members WHERE id IN taken");
      return std::stoul(before) - std::stoul(db_.rows("SELECT count(*) FROM team_members"));
    };
    return out;
  }
  static BotError::Kind kind_of(const std::function<void()>& run) {
    return vesk::testing::thrown<BotError>(run).kind();
  }

  vesk::testing::TempDir home_;
  TeamDatabase db_;
  std::vector<std::string> stopped_;
};

TEST_F(BotDeletion, RemovesTheFolderAndTheTeamMembersAndKeepsWhatLinksPointAt) {
  make_bot("ana");
  make_bot("ana-2");
  write_file(home_ / "outside" / "keep.txt", "keep");
  fs::create_symlink(home_ / "outside", root() / "ana" / "linked-folder");
  fs::create_symlink(home_ / "outside" / "keep.txt", root() / "ana" / "threads" / "linked-file");
  db_.add({.id = "seat", .kind = "bot", .orchestrator = true, .bot_id = "ana"});
  db_.add({.id = "worker", .parent_id = "seat", .orchestrator = true});
  db_.add({.id = "under-worker", .parent_id = "worker"});
  db_.add({.id = "other", .kind = "bot", .orchestrator = true, .bot_id = "ana-2"});

  EXPECT_TRUE(delete_bot_everywhere(root(), "ana", parts()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "ana")));
  EXPECT_EQ(read_file(home_ / "outside" / "keep.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(root() / "ana-2"));
  EXPECT_EQ(db_.rows("SELECT id FROM team_members ORDER BY rowid"), "other\n");
  EXPECT_EQ(stopped_, std::vector<std::string>{"ana"});

  // Gone: the second time there is no such bot, and nothing after the folder runs.
  EXPECT_EQ(kind_of([&] { delete_bot_everywhere(root(), "ana", parts()); }),
            BotError::Kind::BotNotFound);
  EXPECT_EQ(stopped_.size(), 1u);
  // A bot without team members is deleted and answers false.
  make_bot("bo");
  EXPECT_FALSE(delete_bot_everywhere(root(), "bo", parts()));
  EXPECT_FALSE(fs::exists(root() / "bo"));
}

TEST_F(BotDeletion, AnAnswerOfTheBotRefusesItButAnotherBotsDoesNot) {
  make_bot("ana");
  make_bot("ana-2");
  db_.add({.id = "seat", .kind = "bot", .orchestrator = true, .bot_id = "ana"});
  Answers answering({"ana:t1", "other:ana"});
  EXPECT_EQ(kind_of([&] { delete_bot_everywhere(root(), "ana", parts(&answering)); }),
            BotError::Kind::BotBusy);
  EXPECT_TRUE(fs::exists(root() / "ana" / "bot.json"));
  EXPECT_EQ(db_.rows("SELECT count(*) FROM team_members"), "1\n");
  EXPECT_TRUE(stopped_.empty());

  Answers other({"ana:t1"});
  EXPECT_FALSE(delete_bot_everywhere(root(), "ana-2", parts(&other)));
  EXPECT_FALSE(fs::exists(root() / "ana-2"));
}

TEST_F(BotDeletion, AFailedTeamRemovalStillDeletesTheBot) {
  make_bot("ana");
  BotDeletionParts failing = parts();
  failing.remove_team_members = [](std::string_view) -> size_t {
    throw std::runtime_error("database is locked");
  };
  EXPECT_FALSE(delete_bot_everywhere(root(), "ana", failing));
  EXPECT_FALSE(fs::exists(root() / "ana"));
}

// Starts nothing: the bot under deletion left no command running.
class NoCommands final : public CommandHost {
 public:
  std::string start(const std::filesystem::path&, const std::vector<std::string>&) override {
    throw std::runtime_error("not started");
  }
  bool running(const std::string&) override { return false; }
  std::string printed_text(const std::string&) override { return {}; }
  void stop(const std::string&) override {}
};

// The command takes the running answers and the bots' commands as its states: without either
// it is refused before anything goes, so no bot is deleted unseen by a running answer.
TEST_F(BotDeletion, TheCommandNeedsTheAnswersAndTheCommandsOfTheBots) {
  make_bot("ana");
  orchestration::testing::FakeHost host;
  orchestration::testing::SteppedClock clock;
  orchestration::OrchestrationService service{db_.service(), host, clock};
  ipc::CommandTable table;
  register_delete_commands(table);
  ipc::testing::CommandHarness harness{std::move(table)};
  harness.manage(std::make_shared<BotsRoot>(BotsRoot{root()}));
  harness.manage(std::shared_ptr<orchestration::OrchestrationService>(
      std::shared_ptr<orchestration::OrchestrationService>(), &service));
  const auto refused_for = [&](const std::string& field) {
    const ipc::Reply reply = harness.call("bots_delete", R"({"id":"ana"})");
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(
        core::json::to_string(reply.value)
            .starts_with("\"state not managed for field `" + field + "` on command `bots_delete`"))
        << core::json::to_string(reply.value);
    EXPECT_TRUE(fs::exists(root() / "ana" / "bot.json")) << field;
  };
  refused_for("chat");
  harness.manage(std::static_pointer_cast<AnsweringBots>(
      std::make_shared<Answers>(std::set<std::string>{"bob:t1"})));
  refused_for("processes");
  harness.manage(
      BotProcesses::create(root(), std::make_shared<NoCommands>(), std::chrono::seconds(1)));
  EXPECT_TRUE(harness.call("bots_delete", R"({"id":"ana"})").ok);
  EXPECT_FALSE(fs::exists(root() / "ana"));
}

}  // namespace
}  // namespace vesk::desktop::bots
