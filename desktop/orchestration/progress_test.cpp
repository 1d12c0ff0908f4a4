// What a bot's thread sees of its workers, the one-message sends of vesk_ask, the advice of a
// failed task, and the one-task worker registry's writer, on real files.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/json/json.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/orchestration/one_task_workers.hpp"
#include "desktop/orchestration/orchestration_commands.hpp"
#include "desktop/orchestration/orchestration_error.hpp"
#include "desktop/orchestration/testing/fake_orchestration_host.hpp"
#include "desktop/orchestration/tool_dispatch.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::orchestration {
namespace {

using testing::FakeSession;

class Progress : public ::testing::Test {
 protected:
  std::string text(const std::string& caller, const std::string& tool, const std::string& args) {
    const auto result = run_orchestration_tool(service, caller, tool, json::parse(args));
    return result.get("content")->as_array().at(0).get("text")->as_string();
  }
  // A worker under `parent`, stamped for `origin`, with its session in the host.
  void worker(const std::string& id, const std::string& task_state, const std::string& parent,
              const std::string& origin, std::optional<AgentStatus> status, bool running = true) {
    db.add({.id = id, .worktree = "/w", .parent_id = parent, .task_state = task_state,
            .session_id = id + "-s", .dispatch_state = "running", .role = id});
    db.exec("UPDATE team_members SET notify_session = '" + origin + "' WHERE id = '" + id + "'");
    FakeSession session{id, "/w"};
    session.status = status;
    session.running = running;
    host.sessions[id + "-s"] = session;
  }
  void report(const std::string& id, const std::string& kind, const std::string& origin, int at) {
    db.exec("INSERT INTO team_messages (id, member_id, kind, body, unread, created_at, "
            "work_item_id, report_origin, report_session) VALUES ('" + id + "-" + kind + "', '" +
            id + "', '" + kind + "', 'b', 1, " + std::to_string(at) + ", '" + id + "', '" +
            origin + "', '" + id + "-s')");
  }

  teams::testing::TeamDatabase db{{"b1"}};
  testing::FakeHost host;
  testing::SteppedClock clock;
  OrchestrationService service{db.service(), host, clock};
};

TEST_F(Progress, ThreadWorkersShowWhereTheyStand) {
  const std::string origin = "bot:b1:t1";
  db.add({.id = "bot", .worktree = "/w", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
  worker("working", "running", "bot", origin, AgentStatus::Working);
  worker("asking", "running", "bot", origin, AgentStatus::NeedsYou);
  worker("ended", "running", "bot", origin, AgentStatus::Done);
  report("ended", "noReport", origin, 5);
  worker("reported", "running", "bot", origin, AgentStatus::Done);
  report("reported", "noReport", origin, 5);
  report("reported", "done", origin, 6);
  worker("gone", "running", "bot", origin, AgentStatus::Working, false);
  worker("cancelled", "cancelled", "bot", origin, AgentStatus::Working);
  worker("finished", "done", "bot", origin, std::nullopt);
  worker("broken", "failed", "bot", origin, std::nullopt);
  worker("queued", "pending", "bot", origin, std::nullopt);
  worker("elsewhere", "running", "bot", "bot:b1:t2", AgentStatus::Working);
  std::string shown;
  for (const WorkerProgress& progress : service.thread_worker_progress(origin)) {
    shown += progress.member_id + "=" + std::string(progress_state_text(progress.state)) + " ";
  }
  EXPECT_EQ(shown,
            "working=running asking=needsYou ended=turnEnded reported=running gone=stopped "
            "cancelled=stopped finished=done broken=failed ");
  try {
    service.thread_worker_progress("working-s");
    ADD_FAILURE();
  } catch (const OrchestrationError& error) {
    EXPECT_STREQ(error.what(), "only a bot's thread has workers to show");
  }
}

TEST_F(Progress, TheCommandAnswersTheThreadsWorkersOrRefusesOtherOrigins) {
  db.add({.id = "bot", .worktree = "/w", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
  worker("asking", "running", "bot", "bot:b1:t1", AgentStatus::NeedsYou);
  ipc::CommandTable table;
  register_orchestration_commands(table);
  ipc::testing::CommandHarness harness(std::move(table));
  harness.manage(std::shared_ptr<OrchestrationService>(std::shared_ptr<OrchestrationService>(),
                                                       &service));
  const std::string refusal =
      R"({"kind":"orchestration","message":"only a bot's thread has workers to show"})";
  ipc::testing::expect_command_cases(
      harness,
      {
          {"a bot's thread", "team_worker_progress", R"({"origin":"bot:b1:t1"})", true,
           R"([{"memberId":"asking","role":"asking","state":"needsYou"}])", ""},
          {"a thread without workers", "team_worker_progress", R"({"origin":"bot:b1:t9"})", true,
           "[]", ""},
          {"a terminal session", "team_worker_progress", R"({"origin":"asking-s"})", false,
           refusal, "orchestration"},
      });
}

TEST_F(Progress, SendsWithoutWaitAnswerPerMessage) {
  db.add({.id = "lead", .worktree = "/w", .orchestrator = true, .session_id = "lead-s"});
  worker("one", "running", "lead", "lead-s", AgentStatus::Working);
  worker("two", "running", "lead", "lead-s", AgentStatus::Working);
  EXPECT_EQ(text("lead-s", "vesk_ask", R"({"batch":[{"memberId":"one","text":"yes"},{"memberId":"ghost","text":"x"},{"memberId":"TWO","text":" go on "}]})"),
            R"({"answers":[{"memberId":"one","sent":true},{"memberId":"ghost","sent":false,"error":"no member ghost under you"},{"memberId":"TWO","sent":true}]})");
  EXPECT_EQ(host.session("one-s").typed, std::vector<std::string>{"yes"});
  EXPECT_EQ(host.session("two-s").typed, std::vector<std::string>{"go on"});
  // A refusal names an id with a NUL escaped, whole.
  EXPECT_EQ(text("lead-s", "vesk_ask", R"({"batch":[{"memberId":"gh\u0000ost","text":"x"}]})"),
            R"({"answers":[{"memberId":"gh\u0000ost","sent":false,"error":"no member \"gh\\0ost\" under you"}]})");
  const char* kOneLine = "an answer is one line of 1 to 2000 characters, with no control characters";
  EXPECT_EQ(text("lead-s", "vesk_ask", R"({"memberId":"one","text":"a\nb"})"), kOneLine);
  EXPECT_EQ(text("lead-s", "vesk_ask", R"({"memberId":"one","text":"a\nb","batch":null})"),
            std::string(R"({"answers":[{"memberId":"one","sent":false,"error":")") + kOneLine + R"("}]})");
  host.session("one-s").running = false;
  EXPECT_EQ(text("lead-s", "vesk_ask", R"({"memberId":"one","text":"hello"})"),
            "the worker has ended, so there is no one to answer");
}

TEST_F(Progress, AFailedTaskAdvisesOnTheTasksThatWaitForIt) {
  db.add({.id = "lead", .worktree = "/w", .orchestrator = true, .session_id = "lead-s"});
  worker("base", "running", "lead", "lead-s", AgentStatus::Working);
  db.add({.id = "next", .worktree = "/w", .parent_id = "lead", .task_state = "pending", .role = "next"});
  db.add({.id = "last", .worktree = "/w", .parent_id = "lead", .task_state = "pending", .role = "last"});
  db.exec("INSERT INTO team_dependencies (member_id, depends_on) VALUES ('next', 'base'), ('last', 'base')");
  EXPECT_EQ(text("base-s", "vesk_report", R"({"outcome":"failed","summary":"no disk"})"),
            R"({"reported":true})");
  EXPECT_EQ(db.rows("SELECT body FROM team_messages WHERE member_id = 'base'"),
            "no disk\n\nThe task of next (next) cannot start: it waits for this one, which failed.\n"
            "The task of last (last) cannot start: it waits for this one, which failed.\n\n"
            "Decide how to go on: reassign the failed task (vesk_assign, then vesk_worker_start), "
            "or change the task that waits.\n");
  // A failed report releases nothing.
  EXPECT_EQ(db.rows("SELECT task_state FROM team_members WHERE id IN ('next', 'last')"), "pending\npending\n");
}

TEST_F(Progress, ATaskCommandRunsOnlyForACurrentAssignmentOfTheConversation) {
  db.add({.id = "bot", .worktree = "/w", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
  worker("builder", "running", "bot", "bot:b1:t1", AgentStatus::Working);
  db.exec("UPDATE team_members SET task = 'build it' WHERE id = 'builder'");
  worker("waiting", "pending", "bot", "bot:b1:t1", std::nullopt);
  db.exec("UPDATE team_members SET task = 'then this' WHERE id = 'waiting'");
  db.exec("INSERT INTO team_dependencies (member_id, depends_on) VALUES ('waiting', 'builder')");
  worker("finished", "done", "bot", "bot:b1:t1", std::nullopt);
  db.exec("UPDATE team_members SET task = 'was built' WHERE id = 'finished'");
  const std::string kNotCurrent =
      "Use a current assignment from this conversation and its exact registered worktree.";
  struct Case {
    std::string caller, args, answer;
  };
  const std::vector<Case> cases = {
      {"bot:b1:t1", R"({"memberId":"builder","worktree":"/w","argv":["make","check"]})",
       R"({"exitCode":3,"stdout":"out","stderr":"err"})"},
      {"bot:b1:t2", R"({"memberId":"builder","worktree":"/w","argv":["make"]})", kNotCurrent},
      {"bot:b1:t1", R"({"memberId":"builder","worktree":"/w/","argv":["make"]})", kNotCurrent},
      {"bot:b1:t1", R"({"memberId":"builder","worktree":"/W","argv":["make"]})", kNotCurrent},
      {"bot:b1:t1", R"({"memberId":"waiting","worktree":"/w","argv":["make"]})", kNotCurrent},
      {"bot:b1:t1", R"({"memberId":"finished","worktree":"/w","argv":["make"]})", kNotCurrent},
      {"bot:b1:t1", R"({"memberId":"BUILDER","worktree":"/w","argv":["make"]})",
       "Use the exact member id."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.caller, "vesk_task_command", c.args), c.answer) << c.caller << " " << c.args;
  }
  EXPECT_EQ(host.task_runs, std::vector<std::string>{"bot:b1:t1 /w make check"});
}

TEST(OneTaskRegistry, RecordsEachSessionOnceAndRefusesAFullFile) {
  vesk::testing::TempDir home;
  const auto root = home.path() / "bots";
  const auto file = home.path() / "bot-one-task-terminals.json";
  record_one_task_worker(root, "s1", true);
  record_one_task_worker(root, "s1", true);
  record_one_task_worker(root, "s2", true);
  // The ids stand in byte order, whatever order they came in (upper case before lower).
  record_one_task_worker(root, "s0", true);
  record_one_task_worker(root, "S9", true);
  EXPECT_EQ(vesk::testing::read_file(file), R"(["S9","s0","s1","s2"])");
  record_one_task_worker(root, "s1", false);
  record_one_task_worker(root, "unknown", false);
  EXPECT_EQ(vesk::testing::read_file(file), R"(["S9","s0","s2"])");
  std::string big = "[\"" + std::string(262'138, 'x') + "\"]";
  vesk::testing::write_file(file, big);
  try {
    record_one_task_worker(root, "s3", true);
    ADD_FAILURE();
  } catch (const OrchestrationError& error) {
    EXPECT_STREQ(error.what(), "Too many one-task workers are recorded.");
  }
  EXPECT_EQ(vesk::testing::read_file(file), big);
  vesk::testing::write_file(file, "{");
  EXPECT_THROW(record_one_task_worker(root, "s3", true), OrchestrationError);
}

}  // namespace
}  // namespace vesk::desktop::orchestration
