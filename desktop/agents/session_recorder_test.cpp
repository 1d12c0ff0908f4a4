#include "desktop/agents/session_recorder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "desktop/agents/testing/recording_sink.hpp"
#include "desktop/agents/title_followers.hpp"
#include "desktop/persistence/terminal_sessions.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::agents {
namespace {

namespace fs = std::filesystem;
using testing::RecordingSink;
using Events = std::vector<std::string>;

// A recorder over a real app.db, with CLAUDE_CONFIG_DIR in a temporary folder.
class SessionRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CLAUDE_CONFIG_DIR", (dir_.path() / "claude").c_str(), 1);
    fs::create_directories(projects_ / "-w-one");
    db_ = persistence::open_app_database(persistence::app_database_path(dir_.path() / "data"));
    recorder_ =
        std::make_shared<SessionRecorder>(inner_, db_, std::make_shared<CodexTitlesHolder>());
    persistence::insert_session_record(
        *db_, {.id = "s1", .worktree_path = "/w/one", .shell = "/bin/bash", .started_at = 1});
  }
  void TearDown() override { ::unsetenv("CLAUDE_CONFIG_DIR"); }

  persistence::SessionRecord row() { return *persistence::read_session_record(*db_, "s1"); }
  void append(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
  }

  vesk::testing::TempDir dir_;
  fs::path projects_ = dir_.path() / "claude" / "projects";
  std::shared_ptr<persistence::AppDatabase> db_;
  std::shared_ptr<RecordingSink> inner_ = std::make_shared<RecordingSink>();
  std::shared_ptr<SessionRecorder> recorder_;
};

TEST_F(SessionRecorderTest, RecordsWhatItForwards) {
  recorder_->emit_agent_status_changed("s1", HarnessId::Codex, AgentStatus::Working);
  recorder_->emit_agent_status_changed("s1", std::nullopt, std::nullopt);
  recorder_->agent_session_id_seen("s1", HarnessId::Opencode, "ses_1");
  EXPECT_EQ(row().harness, "codex");
  EXPECT_EQ(row().resume_id, "ses_1");
  recorder_->emit_terminal_exit_reconnectable("s1", std::nullopt);
  EXPECT_TRUE(row().open_at_quit);
  EXPECT_TRUE(row().ended_at.has_value());
  EXPECT_EQ(row().exit_code, std::nullopt);
  recorder_->emit_terminal_exit("s1", 3);  // already ended: the first exit stays
  EXPECT_EQ(row().exit_code, std::nullopt);
  recorder_->emit_terminal_closed("s1");
  recorder_->emit_terminal_title_changed("s1", "T");
  EXPECT_EQ(inner_->events(),
            (Events{"status s1 \"codex\" \"working\"", "status s1 none none",
                    "session-id s1 \"opencode\" ses_1", "exit-reconnectable s1 none", "exit s1 3",
                    "closed s1", "title s1 T"}));
}

TEST_F(SessionRecorderTest, ForwardsWhenTheDatabaseFails) {
  db_->run([](core::sqlite::Connection& c) { c.exec("DROP TABLE terminal_sessions"); });
  recorder_->emit_agent_status_changed("s1", HarnessId::Claude, AgentStatus::Idle);
  recorder_->agent_session_id_seen("s1", HarnessId::Claude, "abc");
  recorder_->emit_terminal_exit_reconnectable("s1", 1);
  recorder_->emit_terminal_exit("s1", 2);
  EXPECT_EQ(inner_->events(),
            (Events{"status s1 \"claude\" \"idle\"", "session-id s1 \"claude\" abc",
                    "exit-reconnectable s1 1", "exit s1 2"}));
}

TEST_F(SessionRecorderTest, AFailedReopenMarkStillEndsTheRow) {
  db_->run([](core::sqlite::Connection& c) {
    c.exec(
        "CREATE TRIGGER no_mark BEFORE UPDATE OF open_at_quit ON terminal_sessions "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  recorder_->emit_terminal_exit_reconnectable("s1", 4);
  EXPECT_FALSE(row().open_at_quit);
  EXPECT_TRUE(row().ended_at.has_value());
  EXPECT_EQ(row().exit_code, 4);
  EXPECT_EQ(inner_->events(), Events{"exit-reconnectable s1 4"});
}

TEST_F(SessionRecorderTest, FollowsAClaudeTranscriptUntilTheSessionEnds) {
  // The transcript exists before the id is seen; it is read at once.
  const fs::path transcript = projects_ / "-w-one" / "abc.jsonl";
  append(transcript, R"({"type":"ai-title","aiTitle":"First"})"
                     "\n");
  recorder_->agent_session_id_seen("s1", HarnessId::Claude, "abc");
  EXPECT_TRUE(recorder_->has_follower("s1"));
  // The recorder does its own work (the first read included) before it forwards.
  EXPECT_EQ(inner_->wait_for_count(2), (Events{"title s1 First", "session-id s1 \"claude\" abc"}));
  EXPECT_EQ(row().agent_title, "First");

  // Appended in pieces: one announcement once the line is whole; an unchanged title none.
  append(transcript, R"({"type":"custom-title","custom)");
  append(transcript, R"(Title":"Second"})"
                     "\n");
  EXPECT_EQ(inner_->wait_for_count(3).back(), "title s1 Second");
  append(transcript, R"({"type":"ai-title","aiTitle":"Ignored under the custom one"})"
                     "\n");
  // Rewritten: read again from its start.
  {
    std::ofstream(transcript, std::ios::trunc) << R"({"type":"custom-title","customTitle":"Third"})"
                                                  "\n";
  }
  EXPECT_EQ(inner_->wait_for_count(4).back(), "title s1 Third");
  EXPECT_EQ(row().agent_title, "Third");

  recorder_->emit_terminal_exit("s1", 0);
  EXPECT_FALSE(recorder_->has_follower("s1"));
  EXPECT_EQ(inner_->events().size(), 5u);  // the exit; no title after it
}

TEST_F(SessionRecorderTest, AClaudeTranscriptCreatedLaterInANewFolderIsFound) {
  persistence::set_session_resume_id(*db_, "s1", "late");
  recorder_->agent_session_id_seen("s1", HarnessId::Claude, "late");
  fs::create_directories(projects_ / "-w-two");
  append(projects_ / "-w-two" / "late.jsonl", R"({"type":"ai-title","aiTitle":"Found"})"
                                              "\n");
  EXPECT_EQ(inner_->wait_for_count(2).back(), "title s1 Found");
}

TEST_F(SessionRecorderTest, AClaudeThatHasNotRunYetIsFollowedOnceItsFoldersAppear) {
  fs::remove_all(dir_.path() / "claude");
  recorder_->agent_session_id_seen("s1", HarnessId::Claude, "first");
  EXPECT_TRUE(recorder_->has_follower("s1"));
  fs::create_directories(projects_ / "-w-one");
  append(projects_ / "-w-one" / "first.jsonl", R"({"type":"ai-title","aiTitle":"At last"})"
                                               "\n");
  EXPECT_EQ(inner_->wait_for_count(2).back(), "title s1 At last");
}

TEST_F(SessionRecorderTest, NoFollowerForOddIdsOrOtherTools) {
  const std::pair<HarnessId, std::string> cases[] = {
      {HarnessId::Claude, std::string(129, 'a')},
      {HarnessId::Claude, "a.b"},
      {HarnessId::Claude, "a/b"},
      {HarnessId::Opencode, "ses_1"},
      {HarnessId::Omp, "x"},
      {HarnessId::Codex, "thr_1"},  // the Codex folder is not set yet
  };
  for (const auto& [harness, id] : cases) {
    recorder_->agent_session_id_seen("s1", HarnessId::Claude, "ok");
    ASSERT_TRUE(recorder_->has_follower("s1"));
    recorder_->agent_session_id_seen("s1", harness, id);
    EXPECT_FALSE(recorder_->has_follower("s1")) << id;
    EXPECT_EQ(row().resume_id, id);  // still stored
  }
}

}  // namespace
}  // namespace vesk::desktop::agents
