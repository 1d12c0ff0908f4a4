#include "desktop/teams/bot_work.hpp"

#include <gtest/gtest.h>

#include "core/json/bindings.hpp"
#include "desktop/teams/team_additions.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "desktop/teams/work_origin.hpp"

namespace vesk::desktop::teams {
namespace {

using core::agents::AgentStatus;
using testing::TeamDatabase;
using Session = WorkerSessionState;
using SK = WorkerSessionState::Kind;

TEST(BotWork, StatusRuleFirstMatchWins) {
  auto item = [](std::optional<TaskState> task, std::optional<DispatchState> dispatch) {
    WorkItem i;
    i.task_state = task;
    i.dispatch_state = dispatch;
    i.session_id = "s";
    return i;
  };
  auto with_reports = [](WorkItem i, std::vector<WorkReport> reports) {
    i.reports = std::move(reports);
    return i;
  };
  const WorkReport no_report_current{"r", MessageKind::NoReport, "", 0, false, true};
  const WorkReport no_report_old{"r", MessageKind::NoReport, "", 0, false, false};
  const WorkReport done_current{"r", MessageKind::Done, "", 0, false, true};
  const auto R = TaskState::Running;
  const auto Run = DispatchState::Running;
  WorkItem archived = item(R, Run);
  archived.archived = true;
  WorkItem waiting = item(TaskState::Pending, std::nullopt);
  waiting.waiting = true;
  struct Case {
    std::string name;
    WorkItem item;
    Session session;
    BotWorkStatus status;
    bool keeps_session;
  };
  const std::vector<Case> cases = {
      // An ended task keeps the terminal of its worker in charge while it shows an agent
      // status or can be reconnected.
      {"done while its session runs", item(TaskState::Done, Run), {SK::Running, AgentStatus::Working},
       BotWorkStatus::Done, true},
      {"done, its session gone", item(TaskState::Done, Run), {}, BotWorkStatus::Done, false},
      {"done, no longer in charge", item(TaskState::Done, DispatchState::Stopped),
       {SK::Running, AgentStatus::Idle}, BotWorkStatus::Done, false},
      {"failed", item(TaskState::Failed, Run), {}, BotWorkStatus::Failed, false},
      {"failed, its session restorable", item(TaskState::Failed, Run), {SK::Disconnected, {}},
       BotWorkStatus::Failed, true},
      {"cancelled", item(TaskState::Cancelled, Run), {}, BotWorkStatus::Stopped, false},
      {"cancelled while its agent is idle", item(TaskState::Cancelled, Run),
       {SK::Running, AgentStatus::Idle}, BotWorkStatus::Stopped, true},
      {"cancelled, its session running without a status", item(TaskState::Cancelled, Run),
       {SK::Running, std::nullopt}, BotWorkStatus::Stopped, false},
      {"archived", archived, {SK::Running, AgentStatus::Working}, BotWorkStatus::Stopped, false},
      {"running but stopped", item(R, DispatchState::Stopped), {SK::Running, AgentStatus::Working},
       BotWorkStatus::Stopped, false},
      {"pending with a wait not done", waiting, {}, BotWorkStatus::Waiting, false},
      {"pending", item(TaskState::Pending, Run), {}, BotWorkStatus::Queued, false},
      {"no task state", item(std::nullopt, Run), {}, BotWorkStatus::Unknown, false},
      {"no task state, its agent working", item(std::nullopt, Run),
       {SK::Running, AgentStatus::Working}, BotWorkStatus::Unknown, true},
      {"working", item(R, Run), {SK::Running, AgentStatus::Working}, BotWorkStatus::Working, true},
      {"needs you", item(R, Run), {SK::Running, AgentStatus::NeedsYou}, BotWorkStatus::NeedsYou,
       true},
      {"idle after a turn without report", with_reports(item(R, Run), {no_report_current}),
       {SK::Running, AgentStatus::Idle}, BotWorkStatus::TurnEnded, true},
      {"idle, newest current report of another kind",
       with_reports(item(R, Run), {done_current, no_report_current}),
       {SK::Running, AgentStatus::Idle}, BotWorkStatus::Unknown, true},
      {"idle, reports of an earlier session do not count",
       with_reports(item(R, Run), {no_report_old}), {SK::Running, AgentStatus::Done},
       BotWorkStatus::Unknown, true},
      {"running with no status: as idle, without its session",
       with_reports(item(R, Run), {no_report_current}), {SK::Running, std::nullopt},
       BotWorkStatus::TurnEnded, false},
      {"a restorable SSH session", item(R, Run), {SK::Disconnected, {}},
       BotWorkStatus::Disconnected, true},
      {"a stopped local session", item(R, Run), {SK::NotRunning, {}}, BotWorkStatus::Stopped,
       false},
      {"no session", item(R, Run), {SK::Missing, {}}, BotWorkStatus::Unknown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bot_work_status(c.item, c.session), std::make_pair(c.status, c.keeps_session));
  }
}

TEST(BotWork, OriginsAndBodies) {
  struct Case {
    std::string text;
    std::optional<WorkOrigin> origin;
  };
  const std::vector<Case> origins = {
      {"bot:b1:t1", WorkOrigin{"b1", "t1", false}},
      {"bot:b1:ch-c9", WorkOrigin{"b1", "c9", true}},
      {"bot:b1:ch-", std::nullopt},
      {"bot:b1:t:x", std::nullopt},
      {"bot::t1", std::nullopt},
      {"bot:b1:", std::nullopt},
      {"agent-session", std::nullopt},
  };
  for (const Case& c : origins) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_work_origin(c.text), c.origin);
    if (c.origin) {
      EXPECT_EQ(work_origin_key(*c.origin), c.text);
    }
  }
  EXPECT_EQ(origin_conversation_part(*parse_work_origin("bot:b1:ch-c9")), "ch-c9");
  EXPECT_EQ(origin_conversation_ref(*parse_work_origin("bot:b1:ch-c9")),
            ConversationRef(ChannelRef{"c9"}));
  EXPECT_EQ(origin_conversation_ref(*parse_work_origin("bot:b1:t1")),
            ConversationRef(std::make_pair(std::string("b1"), std::string("t1"))));
  EXPECT_EQ(origin_of_bot("bot:b2:t1", "b1"), std::nullopt);

  const std::string ellipsis = "\u2026";
  EXPECT_EQ(cut_report_body(std::string(900, 'a')), std::string(800, 'a') + ellipsis);
  EXPECT_EQ(cut_report_body(std::string(800, 'a')), std::string(800, 'a'));
  EXPECT_EQ(cut_report_body(std::string(800, 'a') + "\r\r\x1b"), std::string(800, 'a'));
  EXPECT_EQ(cut_report_body("a\tb\nc\rd\x7f" "e\u0085f"), "a\tb\ncdef");
  EXPECT_EQ(cut_report_body(std::string(799, 'a') + "\u00e9\u00e9"),
            std::string(799, 'a') + "\u00e9" + ellipsis);

  // A report's time is the shared seconds type in the bindings (a bare number in JSON).
  core::json::TypeCollection types;
  types.ref<BotWorkItem>();
  const auto* report = types.find("vesk_ide_lib::orchestration::bot_work::BotWorkReport");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->fields.at(3).declared, "created_at");
  EXPECT_EQ(types.ts(report->fields.at(3).type), "UnixSecs");
}

TEST(BotWork, AnItemPerAssignmentWithItsReportsAtItsOrigin) {
  TeamDatabase db;
  db.add({.id = "botm", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
  db.add({.id = "w1", .parent_id = "botm", .task_state = "pending", .session_id = "s1"});
  db.add({.id = "w2", .parent_id = "botm", .task_state = "running", .session_id = "s2",
          .dispatch_state = "running"});
  db.add({.id = "w3", .parent_id = "botm", .task_state = "running"});
  db.add({.id = "lead", .parent_id = "botm", .orchestrator = true, .task_state = "running"});
  db.add({.id = "under", .parent_id = "lead", .task_state = "running"});
  db.exec(
      "UPDATE team_members SET task = 'do', execution_worktree = '/x', notify_session = "
      "'bot:b1:t1' WHERE id IN ('w1', 'w2', 'under');"
      "UPDATE team_members SET task = 'do', notify_session = 'bot:b2:t1' WHERE id = 'w3';"
      "UPDATE team_members SET work_item_id = 'wi2' WHERE id = 'w2';"
      "INSERT INTO team_dependencies (member_id, depends_on) VALUES ('w1', 'w2');"
      "INSERT INTO team_messages (id, member_id, kind, body, unread, created_at, work_item_id, "
      "report_origin, report_session) VALUES "
      "('m1', 'w2', 'noReport', 'first', 1, 5, 'wi2', 'bot:b1:t1', 's2'),"
      "('m2', 'w2', 'done', 'second', 1, 5, 'wi2', 'bot:b1:t1', 'old'),"
      "('m3', 'w2', 'done', 'elsewhere', 1, 9, 'wi2', 'bot:b1:t2', 's2'),"
      "('m4', 'w2', 'done', 'other item', 1, 9, 'wi1', 'bot:b1:t1', 's2');"
      "INSERT INTO team_turn_changes (message_id, changes) VALUES ('m1', '{}')");

  const std::vector<WorkItem> items = load_bot_work_items(db.service(), "b1", std::nullopt);
  ASSERT_EQ(items.size(), 3u);
  // Newest member first; "lead" has no task, "under" is not directly under the bot.
  EXPECT_EQ(items[0].member_id, "w3");
  EXPECT_EQ(items[0].origin, std::nullopt);  // an origin of another bot
  EXPECT_TRUE(items[0].reports.empty());
  EXPECT_EQ(items[1].id, "wi2");
  EXPECT_EQ(items[1].execution_worktree, "/x");
  EXPECT_EQ(items[1].reports, (std::vector<WorkReport>{
                                  {"m2", MessageKind::Done, "second", 5, false, false},
                                  {"m1", MessageKind::NoReport, "first", 5, true, true}}));
  EXPECT_EQ(items[2].id, "w1");
  EXPECT_EQ(items[2].execution_worktree, "/w");  // pending: the team's worktree
  EXPECT_EQ(items[2].depends_on, std::vector<std::string>{"w2"});
  EXPECT_TRUE(items[2].waiting);
  EXPECT_EQ(load_bot_work_items(db.service(), "b1", "bot:b1:t2").size(), 0u);

  // Dismissed, the running worker's assignment is archived with its reports heard there.
  dismiss_member_locked(db.service(), "w2");
  const std::vector<WorkItem> after = load_bot_work_items(db.service(), "b1", "bot:b1:t1");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].id, "wi2");
  EXPECT_TRUE(after[1].archived);
  EXPECT_EQ(after[1].session_id, std::nullopt);
  EXPECT_EQ(after[1].reports.size(), 2u);
  EXPECT_EQ(after[1].reports[0].id, "m2");
  EXPECT_FALSE(after[0].waiting);  // its wait went with the dismissed member
  EXPECT_EQ(json::to_string(to_bot_work_item(after[1], {})),
            R"({"id":"wi2","memberId":"w2","role":"role","task":"do","acceptance":"",)"
            R"("teamWorktree":"/w","executionWorktree":"/x","sessionId":null,)"
            R"("origin":"bot:b1:t1","status":"stopped","dependsOn":[],"reports":[)"
            R"({"id":"m2","kind":"done","body":"second","createdAt":5,"hasChanges":false},)"
            R"({"id":"m1","kind":"noReport","body":"first","createdAt":5,"hasChanges":false}]})");
}

}  // namespace
}  // namespace vesk::desktop::teams
