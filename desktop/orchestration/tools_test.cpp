// The team tools through the real dispatcher, on a real app.db and real git worktrees, with a
// host double for the terminals and a clock that steps: argument messages, preconditions, a plan
// run from adding to landing, turn ends, assignments, questions, notes and roles.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/json/json.hpp"
#include "desktop/orchestration/agent_tool_router.hpp"
#include "desktop/orchestration/testing/fake_orchestration_host.hpp"
#include "desktop/orchestration/tool_dispatch.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "testing/git_repo.hpp"

namespace vesk::desktop::orchestration {
namespace {

namespace fs = std::filesystem;
using json::Value;
using testing::FakeSession;

struct Answer {
  bool error = false;
  std::string text;
  Value parsed() const { return json::parse(text); }
};

class Tools : public ::testing::Test {
 protected:
  Tools() {
    db.add({.id = "orch-m", .worktree = W, .orchestrator = true, .session_id = "orch",
            .role = "lead"});
  }

  Answer call(const std::string& caller, const std::string& tool, const std::string& args = "{}") {
    const Value result = run_orchestration_tool(service, caller, tool, json::parse(args));
    return Answer{result.get("isError")->as_bool(),
                  result.get("content")->as_array().at(0).get("text")->as_string()};
  }
  // A successful call's answer object.
  Value ok(const std::string& caller, const std::string& tool, const std::string& args = "{}") {
    const Answer answer = call(caller, tool, args);
    EXPECT_FALSE(answer.error) << tool << ": " << answer.text;
    return answer.error ? Value() : answer.parsed();
  }
  std::string column(const std::string& sql) {
    std::string rows = db.rows(sql);
    if (!rows.empty() && rows.back() == '\n') rows.pop_back();
    return rows;
  }
  // Adds one member under the lead with `task`; its id.
  std::string add_member(const std::string& role, const std::string& task = "do it") {
    return ok("orch", "vesk_member_add",
              R"({"role":")" + role + R"(","task":")" + task + R"("})")
        .get("memberId")->as_string();
  }
  // Starts the member's worker in the team's worktree; its session.
  std::string start(const std::string& member, const std::string& worktree = "current") {
    ok("orch", "vesk_worker_start",
       R"({"memberId":")" + member + R"(","agent":"claude","worktree":")" + worktree + R"("})");
    return host.session_of(member);
  }

  vesk::testing::GitRepo repo{vesk::testing::GitRepo::Options{.remote = false}};
  std::string W = repo.root().string();
  teams::testing::TeamDatabase db;
  testing::FakeHost host;
  testing::SteppedClock clock;
  OrchestrationService service{db.service(), host, clock};
};

TEST_F(Tools, ArgumentMessagesStopTheCallBeforeAnythingRuns) {
  struct Row {
    const char* tool;
    const char* args;
    const char* text;
  };
  const Row rows[] = {
      {"vesk_nope", "{}", "there is no tool named vesk_nope"},
      {"vesk_ask", R"({"waitSeconds":5,"batch":[]})",
       "batch does not wait: send one text with waitSeconds, or batch without it"},
      {"vesk_ask", R"({"batch":[]})", "batch has no messages"},
      {"vesk_ask", R"({"batch":{}})", "batch must be a list of {memberId, text}"},
      {"vesk_ask", R"({"batch":[1]})", "the tool needs a text argument named memberId"},
      {"vesk_ask", R"({"memberId":"a","text":"b","waitSeconds":5.0})",
       "waitSeconds must be a whole number of seconds"},
      {"vesk_ask", R"({"memberId":"a","text":"b","waitSeconds":-1})",
       "waitSeconds must be a whole number of seconds"},
      {"vesk_member_ask", R"({"memberId":"a"})", "the tool needs a text argument named text"},
      {"vesk_check", R"({"waitSeconds":"1"})", "waitSeconds must be a whole number of seconds"},
      {"vesk_report", R"({"outcome":"Done","summary":"x"})", "outcome must be done or failed"},
      {"vesk_worker_start", R"({"memberId":"m","agent":"gpt","worktree":"new"})",
       "gpt is not an agent Vesk runs"},
      {"vesk_worker_start", R"({"memberId":"m","agent":"claude","worktree":"New"})",
       "worktree must be new or current"},
      {"vesk_worker_start", R"({"memberId":"m","agent":"claude","worktree":"new","model":5})",
       "model must be text"},
      {"vesk_worker_start", R"({"memberId":"m","agent":"claude","worktree":"new","effort":"huge"})",
       "effort must be low, medium, high, xhigh or max"},
      {"vesk_worker_replace", R"({"memberId":"m","agent":"claude","effort":3})",
       "effort must be low, medium, high, xhigh or max"},
      {"vesk_member_add", R"({"members":{}})", "members must be a list of members"},
      {"vesk_member_add", R"({"start":"yes","role":"r","task":"t"})",
       "start must be true or false"},
      {"vesk_member_add", R"({"role":"r","task":"t","dependsOn":[1]})",
       "dependsOn must be a list of text"},
      {"vesk_member_add", R"({"role":"r","task":"t","key":3})", "key must be text"},
      {"vesk_member_add", R"({"task":"t"})", "the tool needs a text argument named role"},
      {"vesk_member_add", R"({"role":"r","task":"t","target":{"worktree":"x"}})",
       "target needs projectId and optional worktree/hostId"},
      {"vesk_member_add", R"({"role":"r","task":"t","target":{"projectId":"p","branch":"x"}})",
       "target needs projectId and optional worktree/hostId"},
      {"vesk_member_add", R"({"role":"r","task":"t","target":["p",null,null]})",
       "target needs projectId and optional worktree/hostId"},
      {"vesk_member_add", R"({"role":"r","task":"t","target":{"projectId":"p","projectId":"p"}})",
       "target needs projectId and optional worktree/hostId"},
      {"vesk_member_add", R"({"role":"r","task":"t","parentId":1})", "parentId must be text"},
      {"vesk_task_command", R"({"memberId":"m"})", "Supply argv as an array of strings."},
      {"vesk_task_command", R"({"argv":["make",1]})", "Supply argv as an array of strings."},
      {"vesk_task_command", R"({"argv":["-x"]})",
       "Supply an executable and up to 39 literal arguments without control characters."},
      {"vesk_note_read", R"({"worktree":5})", "worktree must be text"},
  };
  const std::string before = db.team_state();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.tool) + " " + row.args);
    const Answer answer = call("orch", row.tool, row.args);
    EXPECT_TRUE(answer.error);
    EXPECT_EQ(answer.text, row.text);
  }
  EXPECT_EQ(db.team_state(), before);
  EXPECT_EQ(host.team_changes, 0);
}

TEST_F(Tools, ANameTheCallerGaveIsQuotedWholeInItsRefusal) {
  db.add({.id = "worker",
          .worktree = W,
          .parent_id = "orch-m",
          .task_state = "running",
          .session_id = "worker-s",
          .dispatch_state = "running"});
  struct Row {
    std::string caller;
    std::string tool;
    std::string args;
    std::string text;
  };
  const Row rows[] = {
      {"orch", std::string("vesk_x\0y", 8), "{}", R"(there is no tool named "vesk_x\0y")"},
      {"orch", "vesk_worker_start", R"({"memberId":"m","agent":"gp\u0000t","worktree":"new"})",
       R"("gp\0t" is not an agent Vesk runs)"},
      {"orch", "vesk_worker_stop", R"({"memberId":"a\u0000b"})", R"(no member "a\0b" under you)"},
      {"orch", "vesk_note_read", R"({"worktree":"/x\u007f"})",
       R"(you are not in a team of "/x\u{7f}")"},
      {"worker-s", "vesk_member_ask", R"({"memberId":"o\u0085ps","text":"q"})",
       R"("o\u{85}ps" is not in your team: a member can only ask the members of its own team)"},
      {"orch", "vesk_worker_stop", R"({"memberId":"x"})", "no member x under you"},
  };
  for (const Row& row : rows) {
    const Answer answer = call(row.caller, row.tool, row.args);
    EXPECT_TRUE(answer.error) << row.args;
    EXPECT_EQ(answer.text, row.text) << row.args;
  }
}

TEST_F(Tools, OrchestratorToolsNeedAnOrchestrator) {
  db.add({.id = "plain", .worktree = W, .session_id = "plain-s"});
  db.add({.id = "worker", .worktree = W, .parent_id = "orch-m", .task_state = "running",
          .session_id = "worker-s", .dispatch_state = "running"});
  struct Row {
    const char* caller;
    bool enabled;
    const char* text;
  };
  const Row rows[] = {
      {"orch", false, "orchestration is turned off in Vesk's settings, so this tool does nothing"},
      {"stranger", true, "this agent is not in a team, so it has no members to orchestrate: the person adds it in the Team tab"},
      {"plain-s", true, "this agent is a member but not an orchestrator: the person makes it one in the Team tab"},
      {"worker-s", true, "a worker cannot add members, start workers or check on them; only an orchestrator can"},
  };
  for (const Row& row : rows) {
    host.flags.enabled = row.enabled;
    for (const char* tool : {"vesk_check", "vesk_role_list", "vesk_member_dismiss"}) {
      const Answer answer = call(row.caller, tool, R"({"memberId":"x"})");
      EXPECT_TRUE(answer.error);
      EXPECT_EQ(answer.text, row.text) << row.caller << " " << tool;
    }
  }
  host.flags.enabled = true;
  // A worker reads its own team like its orchestrator.
  const Value team = ok("worker-s", "vesk_team_read");
  EXPECT_EQ(team.get("members")->as_array().size(), 3u);
}

TEST_F(Tools, APlanRunsFromTheAddToTheCheck) {
  const Value added = ok("orch", "vesk_member_add", R"({"members":[
      {"role":"builder","task":"build it","key":"b","start":true,"agent":"claude"},
      {"role":"tester","task":"test it","dependsOn":["b"],"start":true,"agent":"codex"}]})");
  const auto& list = added.get("members")->as_array();
  ASSERT_EQ(list.size(), 2u);
  const std::string builder = list[0].get("memberId")->as_string();
  const std::string tester = list[1].get("memberId")->as_string();
  EXPECT_EQ(json::to_string(*list[0].get("started")),
            R"({"memberId":")" + builder + R"(","agent":"claude","worktree":")" + W + R"("})");
  EXPECT_EQ(list[0].get("taskState")->as_string(), "running");
  EXPECT_EQ(list[1].get("started"), nullptr);
  EXPECT_TRUE(list[1].get("startWhenReleased")->as_bool());
  EXPECT_EQ(list[1].get("agent")->as_string(), "codex");
  EXPECT_EQ(json::to_string(*list[1].get("dependsOn")), R"([")" + builder + R"("])");

  const std::string builder_session = host.session_of(builder);
  EXPECT_EQ(host.session(builder_session).launch_line,
            "claude -- \"$(cat /tmp/vesk-prompts/prompt.md)\"");
  EXPECT_EQ(host.session_of(tester), "");

  EXPECT_EQ(call(builder_session, "vesk_report", R"({"outcome":"done","summary":" built "})").text,
            R"({"reported":true})");
  // The held tester starts with the builder's result in its prompt.
  const std::string tester_session = host.session_of(tester);
  ASSERT_NE(tester_session, "");
  EXPECT_TRUE(host.session(tester_session).launch_line.starts_with("codex -- "));
  EXPECT_NE(host.last_prompt.find("Result of builder (member " + builder + ", finished).\nbuilt"),
            std::string::npos);
  EXPECT_EQ(host.woken, std::vector<std::string>{"orch"});
  EXPECT_EQ(host.reported, std::vector<std::string>{builder_session});

  const Value check = ok("orch", "vesk_check");
  EXPECT_EQ(json::to_string(*check.get("messages")),
            R"([{"kind":"done","memberId":")" + builder + R"(","body":"built"}])");
  EXPECT_EQ(json::to_string(*check.get("workers")),
            R"([{"memberId":")" + builder + R"(","role":"builder","agent":"claude","taskState":"done","running":true},)"
            R"({"memberId":")" + tester + R"(","role":"tester","agent":"codex","taskState":"running","running":true}])");
  EXPECT_EQ(json::to_string(*ok("orch", "vesk_check").get("messages")), "[]");
  EXPECT_EQ(call(builder_session, "vesk_report", R"({"outcome":"done","summary":"again"})").text,
            "the task already has its report: it is done");
  // The report kept the changes of the worker's turn.
  EXPECT_EQ(column("SELECT changes FROM team_turn_changes"),
            R"({"worktree":")" + W + R"(","shared":true})");
}

TEST_F(Tools, ReleasedWorkersCloseOnceTheirCurrentReportIsHeard) {
  host.flags.release_finished_workers = true;
  const std::string old_member = add_member("old");
  const std::string old_session = start(old_member);
  ok(old_session, "vesk_report", R"({"outcome":"done","summary":"first"})");
  // A new task before the report is heard: the report is no longer current.
  host.session(old_session).status = AgentStatus::Done;
  ok("orch", "vesk_assign", R"({"memberId":"old","task":"second"})");
  const std::string member = add_member("builder");
  const std::string session = start(member);
  ok(session, "vesk_report", R"({"outcome":"failed","summary":"broke"})");
  std::string kinds;
  const Value check = ok("orch", "vesk_check");
  for (const Value& message : check.get("messages")->as_array()) {
    kinds += message.get("kind")->as_string() + " ";
  }
  // The old worker's finished turn of its new task is heard too.
  EXPECT_EQ(kinds, "done failed noReport ");
  EXPECT_TRUE(host.session(session).closed);
  EXPECT_FALSE(host.session(old_session).closed);
  EXPECT_EQ(column("SELECT dispatch_state, task_state FROM team_members WHERE id = '" + member + "'"),
            "stopped|failed");
}

TEST_F(Tools, AddingChecksTheWholeBatchFirst) {
  struct Row {
    const char* args;
    const char* text;
  };
  const Row rows[] = {
      {R"({"members":[{"role":"a","task":"t"},{"role":"b","task":"  "}]})",
       "a member needs a task: say what it must do"},
      {R"({"members":[{"role":"a","task":"t","key":"k"},{"role":"b","task":"t","key":" k "}]})",
       "two members of the batch have the same key"},
      {R"({"members":[]})", "a member list needs at least one member"},
      {R"({"role":"a","task":"t","start":true})",
       "a member that starts needs its agent: name one of claude, codex, opencode, omp"},
      {R"({"role":"a","task":"t","parentId":"nope"})", "no member nope under you"},
      {R"({"role":"a","task":"t","target":{"projectId":"p"}})",
       "Only bots can select a project target; use an existing Team parent."},
      {R"({"role":"a","task":"t","target":{"projectId":"p"},"parentId":"orch-m"})",
       "Use either parentId or target, not both."},
      {R"({"role":"a","task":"t","dependsOn":["ghost"]})", "no member with id ghost"},
  };
  host.hooks_off.insert(HarnessId::Omp);
  const std::string before = db.team_state();
  for (const Row& row : rows) {
    const Answer answer = call("orch", "vesk_member_add", row.args);
    EXPECT_TRUE(answer.error) << row.args;
    EXPECT_EQ(answer.text, row.text) << row.args;
  }
  const Answer hooks = call("orch", "vesk_member_add",
                            R"({"role":"a","task":"t","start":true,"agent":"omp"})");
  EXPECT_EQ(hooks.text,
            "omp is off in Vesk's settings, so its workers could not report back: turn it on "
            "under Agents, then start the worker again");
  EXPECT_EQ(db.team_state(), before);
  // One member in the list form is still a list; the single form answers the object.
  EXPECT_EQ(ok("orch", "vesk_member_add", R"({"members":[{"role":"a","task":"t"}]})")
                .get("members")->as_array().size(), 1u);
  EXPECT_EQ(ok("orch", "vesk_member_add", R"({"role":"b","task":"t"})").get("role")->as_string(), "b");
}

TEST_F(Tools, WorkerStartRefusalsNameTheirReason) {
  const std::string done = add_member("finisher");
  db.exec("UPDATE team_members SET task_state = 'done' WHERE id = '" + done + "'");
  const std::string failed = add_member("breaker");
  db.exec("UPDATE team_members SET task_state = 'failed' WHERE id = '" + failed + "'");
  const std::string waiting = add_member("waiter");
  db.exec("INSERT INTO team_dependencies (member_id, depends_on) VALUES ('" + waiting + "', '" +
          failed + "'), ('" + waiting + "', '" + done + "')");
  const std::string fresh = add_member("fresh");
  struct Row {
    std::string args;
    std::string text;
  };
  const Row rows[] = {
      {R"({"memberId":"finisher","agent":"claude","worktree":"current"})",
       "the task is done, so it cannot start"},
      {R"({"memberId":"waiter","agent":"claude","worktree":"current"})",
       "the task waits for members that are not done yet: breaker"},
      {R"({"memberId":"fresh","agent":"opencode","worktree":"current","model":"m1"})",
       "this agent takes no model when Vesk starts it, so start it without one"},
      {R"({"memberId":"fresh","agent":"claude","worktree":"current","model":"has space"})",
       "a model name is 1 to 100 letters, digits or . _ / : @ -"},
      {R"({"memberId":"fresh","agent":"claude","worktree":"previous"})",
       "this member has not started a worker yet"},
      {R"({"memberId":"nobody","agent":"claude","worktree":"current"})", "no member nobody under you"},
  };
  for (const Row& row : rows) {
    const Answer answer = call("orch", "vesk_worker_start", row.args);
    EXPECT_TRUE(answer.error) << row.args;
    EXPECT_EQ(answer.text, row.text) << row.args;
  }
  EXPECT_EQ(host.sessions.size(), 0u);
  // Roles match without ASCII case; the answer carries the member's id.
  EXPECT_EQ(ok("orch", "vesk_worker_start", R"({"memberId":"FRESH","agent":"Claude","worktree":"current"})")
                .get("memberId")->as_string(),
            fresh);
}

TEST_F(Tools, TurnEndsWriteOneReportEach) {
  const std::string member = add_member("builder");
  const std::string session = start(member);
  auto kinds = [&] {
    return column("SELECT group_concat(kind, ',') FROM (SELECT kind FROM team_messages WHERE "
                  "member_id = '" + member + "' ORDER BY rowid)");
  };
  FakeSession& s = host.session(session);
  s.status = AgentStatus::Done;
  service.handle_session_turn_event(session);
  service.handle_session_turn_event(session);
  EXPECT_EQ(kinds(), "noReport");
  s.status = AgentStatus::Working;
  service.handle_session_turn_event(session);
  s.status = AgentStatus::Done;
  service.handle_session_turn_event(session);
  EXPECT_EQ(kinds(), "noReport,noReport");
  s.status = AgentStatus::NeedsYou;
  service.handle_session_turn_event(session);
  service.handle_session_turn_event(session);
  EXPECT_EQ(kinds(), "noReport,noReport,needsYou");
  s.running = false;
  service.handle_session_turn_event(session);
  EXPECT_EQ(kinds(), "noReport,noReport,needsYou,noReport");
  EXPECT_EQ(column("SELECT task_state, dispatch_state FROM team_members WHERE id = '" + member + "'"),
            "failed|stopped");
  EXPECT_EQ(column("SELECT body FROM team_messages WHERE member_id = '" + member +
                   "' ORDER BY rowid DESC LIMIT 1"),
            "The worker's process ended without a report, so nothing more comes from it. Read its "
            "output to see how far it got.");
  // Ended workers are no longer handled.
  service.handle_session_turn_event(session);
  EXPECT_EQ(kinds(), "noReport,noReport,needsYou,noReport");
}

TEST_F(Tools, AssignTypesIntoAFinishedWorkerAndStoresForAStoppedOne) {
  const std::string member = add_member("builder");
  const std::string session = start(member);
  // Still working on its task: refused.
  EXPECT_EQ(call("orch", "vesk_assign", R"({"memberId":"builder","task":"next"})").text,
            "the member is still working on its task: talk to it with vesk_ask, or stop it first");
  ok(session, "vesk_report", R"({"outcome":"done","summary":"first"})");
  FakeSession& s = host.session(session);
  s.status = AgentStatus::Done;
  EXPECT_EQ(call("orch", "vesk_assign", R"({"memberId":"builder","task":"x","acceptance":")" +
                                            std::string(2001, 'a') + R"("})")
                .text,
            "the task and the done-when line need up to 2000 characters");
  EXPECT_TRUE(s.pasted.empty());
  EXPECT_EQ(call("orch", "vesk_assign", R"({"memberId":"builder","task":"\u0007 \r\n"})").text,
            "say what the member must do");
  EXPECT_EQ(json::to_string(ok("orch", "vesk_assign", R"({"memberId":"builder","task":" next\r\nstep "})")),
            R"({"memberId":"builder","sent":true})");
  ASSERT_EQ(s.pasted.size(), 1u);
  EXPECT_EQ(s.pasted[0], compose_worker_prompt(HarnessId::Claude, std::nullopt,
                                               new_task_text("next\nstep")));
  EXPECT_EQ(column("SELECT task, task_state, notify_session FROM team_members WHERE id = '" + member + "'"),
            "next\nstep|running|orch");

  // A busy worker is waited for and then left alone.
  s.status = AgentStatus::Working;
  ok(session, "vesk_report", R"({"outcome":"done","summary":"second"})");
  EXPECT_EQ(call("orch", "vesk_assign", R"({"memberId":"builder","task":"third"})").text,
            "the worker was busy and did not take the task in time, so nothing was sent: ask again "
            "later, or read the worker with vesk_worker_read");
  // The limits are checked last, just before typing: the busy worker is what the caller hears.
  EXPECT_EQ(call("orch", "vesk_assign",
                 R"({"memberId":"builder","task":")" + std::string(2001, 't') + R"("})")
                .text,
            "the worker was busy and did not take the task in time, so nothing was sent: ask again "
            "later, or read the worker with vesk_worker_read");
  EXPECT_EQ(s.pasted.size(), 1u);
  // A worker whose agent left to its shell is not waited for, whatever its last status said, and
  // keeps its finished task.
  s.status = AgentStatus::Idle;
  s.agent_in_foreground = false;
  const auto asked_at = clock.steady_now();
  EXPECT_EQ(call("orch", "vesk_assign", R"({"memberId":"builder","task":"fourth"})").text,
            "the agent is not running in that terminal, so nothing was typed");
  EXPECT_EQ(clock.steady_now(), asked_at);
  EXPECT_EQ(s.pasted.size(), 1u);
  EXPECT_EQ(column("SELECT task, task_state FROM team_members WHERE id = '" + member + "'"),
            "next\nstep|done");
  s.agent_in_foreground = true;

  ok("orch", "vesk_worker_stop", R"({"memberId":"builder"})");
  EXPECT_EQ(json::to_string(ok("orch", "vesk_assign", R"({"memberId":"builder","task":"later"})")),
            R"({"memberId":"builder","sent":false,"next":"The member has no worker running: start one with vesk_worker_start."})");
  EXPECT_EQ(column("SELECT task, task_state, dispatch_state, session_id FROM team_members WHERE id = '" +
                   member + "'"),
            "later|pending|stopped|" + session);
}

TEST_F(Tools, AOneTaskGrantRefusedAsItIsUsedUpUndoesTheStart) {
  const std::string member = add_member("builder");
  const std::string expired =
      "The one-task host grant expired or changed. Ask the owner to update it.";
  host.grant = [&](bool consume) {
    if (consume) throw OrchestrationError::host(expired);
    return HostGrant::OneTask;
  };
  const std::string args = R"({"memberId":"builder","agent":"claude","worktree":"current"})";
  const std::string states =
      "SELECT dispatch_state, task_state FROM team_members WHERE id = '" + member + "'";
  const int changes = host.team_changes;
  // The grant names the team's worktree: a worktree of the worker's own is never made for it.
  EXPECT_EQ(call("orch", "vesk_worker_start",
                 R"({"memberId":"builder","agent":"claude","worktree":"new"})")
                .text,
            "A one-task host grant is bound to its exact worktree. Choose current, or first "
            "register the intended worktree.");
  EXPECT_TRUE(host.sessions.empty());
  EXPECT_FALSE(
      std::filesystem::exists(repo.root().parent_path() / ("vesk-task-" + member.substr(0, 8))));
  EXPECT_EQ(call("orch", "vesk_worker_start", args).text, expired);
  EXPECT_EQ(column(states), "stopped|pending");
  ASSERT_EQ(host.sessions.size(), 1u);
  EXPECT_TRUE(host.sessions.begin()->second.closed);
  EXPECT_EQ(host.team_changes, changes);
  // The first of the two undoing writes fails; the second is still made.
  db.exec(
      "CREATE TRIGGER keep_dispatch BEFORE UPDATE OF dispatch_state ON team_members "
      "WHEN NEW.dispatch_state = 'stopped' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(call("orch", "vesk_worker_start", args).text, expired);
  EXPECT_EQ(column(states), "running|pending");
}

TEST_F(Tools, ReadingAndStoppingAWorker) {
  const std::string member = add_member("builder");
  const std::string session = start(member);
  FakeSession& s = host.session(session);
  s.screen = std::string(2000, 'a') + std::string(8000, 'b');
  s.status = AgentStatus::NeedsYou;
  const Value read = ok("orch", "vesk_worker_read", R"({"memberId":"builder"})");
  EXPECT_EQ(read.get("output")->as_string(), std::string(8000, 'b'));
  EXPECT_EQ(read.get("status")->as_string(), "needsYou");
  EXPECT_TRUE(read.get("running")->as_bool());

  EXPECT_EQ(json::to_string(ok("orch", "vesk_worker_stop", R"({"memberId":"BUILDER"})")),
            R"({"memberId":"BUILDER","stopped":true})");
  EXPECT_TRUE(s.closed);
  EXPECT_EQ(column("SELECT task_state, dispatch_state FROM team_members WHERE id = '" + member + "'"),
            "cancelled|stopped");
  const Value closed = ok("orch", "vesk_worker_read", R"({"memberId":"builder"})");
  EXPECT_EQ(json::to_string(closed), R"({"reports":[],"memberId":")" + member +
                                       R"(","running":false,"status":"needsYou","output":""})");
  EXPECT_EQ(call(session, "vesk_report", R"({"outcome":"done","summary":"x"})").text,
            "this worker has been stopped, so it cannot report");
  EXPECT_EQ(call("stranger", "vesk_report", R"({"outcome":"done","summary":"x"})").text,
            "only a worker reports to its orchestrator");
}

TEST_F(Tools, AMarkedReportAnswersATeammatesQuestion) {
  const std::string asker = add_member("asker");
  const std::string target = add_member("target");
  const std::string asker_session = start(asker);
  const std::string target_session = start(target);
  const Value asked = ok(asker_session, "vesk_member_ask", R"({"memberId":"Target","text":"which port?"})");
  EXPECT_TRUE(asked.get("report")->is_null());
  const std::string id = column("SELECT id FROM team_queries");
  const std::string mark = "q-" + id.substr(0, 8);
  ASSERT_EQ(host.session(target_session).pasted.size(), 1u);
  EXPECT_EQ(host.session(target_session).pasted[0],
            "which port?\n\n[" + mark + "] Answer with vesk_report, and start the summary with [" +
                mark + "] so your team knows which question it answers.");

  EXPECT_EQ(call(target_session, "vesk_report",
                 R"({"outcome":"done","summary":"[)" + mark + "] It is " + mark + R"( port 8080"})")
                .text,
            R"({"reported":true})");
  // The bracketed mark goes, then the first bare one.
  EXPECT_EQ(column("SELECT state, answer FROM team_queries"), "answered|It is  port 8080");
  EXPECT_EQ(column("SELECT task_state FROM team_members WHERE id = '" + target + "'"), "running");
  EXPECT_EQ(column("SELECT kind, member_id FROM team_messages WHERE kind IN ('question', 'answer') ORDER BY rowid"),
            "question|" + asker + "\nanswer|" + asker);
  // The answered question is no longer waiting: the same mark now reports the task.
  EXPECT_EQ(call(target_session, "vesk_report", R"({"outcome":"done","summary":")" + mark + R"("})").text,
            R"({"reported":true})");
  EXPECT_EQ(call(asker_session, "vesk_member_ask", R"({"memberId":"outsider","text":"?"})").text,
            "outsider is not in your team: a member can only ask the members of its own team");
  EXPECT_EQ(call(asker_session, "vesk_member_ask", R"({"memberId":"asker","text":"?"})").text,
            "a member cannot ask itself");
}

TEST_F(Tools, WaitedQuestionsReturnTheAnswer) {
  const std::string asker = add_member("asker");
  const std::string target = add_member("target");
  const std::string asker_session = start(asker);
  const std::string target_session = start(target);
  host.session(target_session).status = AgentStatus::Idle;
  host.session(target_session).screen = "screen text";
  // The teammate answers the marked question with its report.
  host.on_paste = [&](const std::string& session, const std::string& text) {
    if (session != target_session) return;
    const size_t open = text.find("[q-");
    if (open != std::string::npos) {
      const std::string mark = text.substr(open + 1, 10);
      call(target_session, "vesk_report", R"({"outcome":"done","summary":"[)" + mark + R"(] port 80"})");
    } else {
      call(target_session, "vesk_report", R"({"outcome":"done","summary":"all green"})");
    }
  };
  EXPECT_EQ(call(asker_session, "vesk_member_ask",
                 R"({"memberId":"target","text":"which port?","waitSeconds":30})").text,
            R"({"memberId":"target","report":"port 80","output":"screen text","running":true,"status":"idle"})");
  EXPECT_EQ(call(asker_session, "vesk_member_ask", R"({"memberId":"target","text":"bad\rquestion"})").text,
            "a question is 1 to 8000 characters, with no control characters but line breaks");
  // The orchestrator's waited question gets the worker's new report; both messages are read.
  EXPECT_EQ(call("orch", "vesk_ask", R"({"memberId":"target","text":"tests?","waitSeconds":30})").text,
            R"({"memberId":"target","report":"all green","output":"screen text","running":true,"status":"idle"})");
  EXPECT_EQ(column("SELECT kind, unread FROM team_messages WHERE kind IN ('question', 'answer') "
                   "AND from_member_id = 'orch-m' OR to_member_id = 'orch-m' ORDER BY rowid"),
            "question|0\nanswer|0");
}

TEST_F(Tools, AWaitThatWouldCloseACycleIsRefused) {
  const std::string a = add_member("a");
  const std::string b = add_member("b");
  const std::string a_session = start(a);
  const std::string b_session = start(b);
  host.session(b_session).status = AgentStatus::Idle;
  std::optional<Answer> reverse;
  host.on_paste = [&](const std::string& session, const std::string&) {
    // While a waits for b, b asks a with a wait.
    if (session == b_session && !reverse) {
      host.session(b_session).status = AgentStatus::Working;
      reverse = call(b_session, "vesk_member_ask", R"({"memberId":"a","text":"back?","waitSeconds":30})");
    }
  };
  const Answer forward = call(a_session, "vesk_member_ask", R"({"memberId":"b","text":"ready?","waitSeconds":5})");
  ASSERT_TRUE(reverse);
  EXPECT_EQ(reverse->text,
            "that member already waits for an answer from you, directly or through others, so it "
            "cannot answer you: ask someone else, or wait until its answer to you is in");
  EXPECT_EQ(forward.text,
            "the question was typed into the worker, and it did not answer in time. Read the "
            "worker with vesk_worker_read to see how far it got");
  EXPECT_EQ(column("SELECT state FROM team_queries"), "waiting");
  // Without a wait the reverse question is typed.
  host.session(a_session).status = AgentStatus::Idle;
  EXPECT_FALSE(call(b_session, "vesk_member_ask", R"({"memberId":"a","text":"now?"})").error);
}

TEST_F(Tools, LandingMergesRefusesDirtTreesAndUndoesAConflict) {
  const std::string member = add_member("builder");
  const std::string session = start(member, "new");
  const std::string branch = "vesk-task-" + member.substr(0, 8);
  const fs::path worker = fs::path(W).parent_path() / branch;
  ASSERT_TRUE(fs::exists(worker / ".git"));
  EXPECT_EQ(call("orch", "vesk_worker_land", R"({"memberId":"builder"})").text,
            "the worker of builder is still running: stop it before it leaves the team");
  vesk::testing::write_file(worker / "feature.txt", "feature\n");
  vesk::testing::git(worker, {"add", "-A"});
  vesk::testing::git(worker, {"commit", "-m", "feature"});
  ok("orch", "vesk_worker_stop", R"({"memberId":"builder"})");

  repo.write("scratch.txt", "dirty\n");
  EXPECT_EQ(call("orch", "vesk_worker_land", R"({"memberId":"builder"})").text,
            "the team's worktree has uncommitted changes: they must be committed before landing");
  fs::remove(repo.root() / "scratch.txt");
  EXPECT_EQ(json::to_string(ok("orch", "vesk_worker_land", R"({"memberId":"builder"})")),
            R"({"memberId":"builder","landed":"merged )" + branch + R"("})");
  EXPECT_TRUE(fs::exists(repo.root() / "feature.txt"));

  vesk::testing::write_file(worker / "feature.txt", "worker side\n");
  vesk::testing::git(worker, {"commit", "-am", "worker side"});
  repo.write("feature.txt", "team side\n");
  repo.commit_all("team side");
  const Answer conflict = call("orch", "vesk_worker_land", R"({"memberId":"builder"})");
  EXPECT_TRUE(conflict.error);
  EXPECT_TRUE(conflict.text.starts_with("merging " + branch + " did not go cleanly and was undone: "))
      << conflict.text;
  EXPECT_FALSE(fs::exists(repo.root() / ".git" / "MERGE_HEAD"));
  EXPECT_EQ(repo.read("feature.txt"), "team side\n");

  // A hook that refuses the merge with a NUL in what it prints: the agent reads all of it.
  repo.write("feature.txt", "worker side\n");
  repo.commit_all("take the worker's side");
  vesk::testing::write_file(worker / "other.txt", "other\n");
  vesk::testing::git(worker, {"add", "-A"});
  vesk::testing::git(worker, {"commit", "-m", "other"});
  const fs::path hooks = fs::path(W).parent_path() / "hooks";
  vesk::testing::write_file(hooks / "pre-merge-commit",
                            "#!/bin/sh\nprintf 'refused\\0by hook' >&2\nexit 1\n");
  fs::permissions(hooks / "pre-merge-commit", fs::perms::owner_all);
  repo.git({"config", "core.hooksPath", hooks.string()});
  const Answer refused = call("orch", "vesk_worker_land", R"({"memberId":"builder"})");
  EXPECT_TRUE(refused.error);
  EXPECT_NE(refused.text.find(std::string("refused\0by hook", 15)), std::string::npos)
      << refused.text;
}

TEST_F(Tools, NotesAndRoles) {
  const std::string member = add_member("builder");
  struct Row {
    const char* tool;
    std::string args;
    std::string answer;
  };
  const Row rows[] = {
      {"vesk_note_write", R"({"name":" plan ","content":"step one"})", R"({"name":" plan ","saved":true})"},
      {"vesk_note_read", R"({"name":" plan "})", "no note named  plan  in this team"},
      {"vesk_note_edit", R"({"name":"PLAN","old":"one","new":"two"})", R"({"name":"PLAN","saved":true})"},
      {"vesk_note_edit", R"({"name":"plan","old":"","new":"x"})",
       "the text to replace must appear exactly once in the note"},
      {"vesk_note_link", R"({"name":"plan","memberId":"builder"})", R"({"name":"plan","linked":true})"},
      {"vesk_note_link", R"({"name":"plan","memberId":"builder"})", R"({"name":"plan","linked":true})"},
      {"vesk_note_read", R"({"name":"plan"})",
       R"({"name":"plan","content":"step two","linkedTo":[")" + member + R"("]})"},
      {"vesk_note_read", "{}", R"({"notes":["plan"],"linkedToYou":[]})"},
      {"vesk_note_write", R"({"name":"big","content":")" + std::string(20001, 'x') + R"("})",
       "a note name needs 1 to 60 characters and its text up to 20000"},
      {"vesk_note_read", R"({"worktree":"/elsewhere"})", "you are not in a team of /elsewhere"},
      {"vesk_note_unlink", R"({"name":"plan","memberId":"builder"})", R"({"name":"plan","linked":false})"},
      {"vesk_note_delete", R"({"name":"nope"})", "no note named nope in this team"},
      {"vesk_note_delete", R"({"name":"Plan"})", R"({"name":"Plan","deleted":true})"},
      {"vesk_role_save", R"({"name":"  ","prompt":"p"})", "the role needs 1 to 40 characters"},
      {"vesk_role_save", R"({"name":"reviewer","prompt":" Read only. "})", R"({"name":"reviewer","saved":true})"},
      {"vesk_role_list", "{}", R"({"roles":[{"name":"reviewer","prompt":"Read only."}]})"},
      {"vesk_role_delete", R"({"name":"ghost"})", R"({"name":"ghost","deleted":false})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.tool) + " " + row.args.substr(0, 80));
    EXPECT_EQ(call("orch", row.tool, row.args).text, row.answer);
  }
  // A started worker writes notes but does not delete them.
  const std::string session = start(member);
  EXPECT_EQ(call(session, "vesk_note_write", R"({"name":"log","content":"x"})").text,
            R"({"name":"log","saved":true})");
  EXPECT_EQ(call(session, "vesk_note_delete", R"({"name":"log"})").text,
            "a worker cannot add members, start workers or check on them; only an orchestrator can");
  // The saved role's prompt leads the worker's prompt.
  const std::string reviewer = add_member("Reviewer");
  start(reviewer);
  EXPECT_TRUE(host.last_prompt.starts_with("Your role:\nRead only.\n\ndo it\n\n"));
}

TEST_F(Tools, DismissWaitsForTheSubtreeToStop) {
  const std::string lead = add_member("sublead");
  db.exec("UPDATE team_members SET orchestrator = 1 WHERE id = '" + lead + "'");
  db.add({.id = "grandchild", .worktree = W, .parent_id = lead, .task_state = "running",
          .session_id = "g-s", .dispatch_state = "running", .role = "deep"});
  host.sessions["g-s"] = FakeSession{"grandchild", W};
  EXPECT_EQ(call("orch", "vesk_member_dismiss", R"({"memberId":"sublead"})").text,
            "the worker of deep is still running: stop it before it leaves the team");
  host.sessions["g-s"].running = false;
  EXPECT_EQ(call("orch", "vesk_member_dismiss", R"({"memberId":"sublead"})").text,
            R"({"memberId":"sublead","dismissed":true})");
  EXPECT_EQ(column("SELECT parent_id IS NULL, task FROM team_members WHERE id = 'grandchild'"), "1|");
}

TEST_F(Tools, RouterSendsEachNameToItsHandler) {
  auto orchestration = std::shared_ptr<OrchestrationService>(&service, [](OrchestrationService*) {});
  AgentToolRouter router(unavailable_tool_handler(), orchestration);
  auto text = [&](const std::string& session, const std::string& tool) {
    const Value result = router.route(session, "claude", tool, json::parse("{}"));
    return result.get("content")->as_array().at(0).get("text")->as_string();
  };
  EXPECT_EQ(text("orch", "vesk_role_list"), R"({"roles":[]})");
  EXPECT_EQ(text("orch", "VESK_role_list"), "Vesk is busy or not ready yet. Try again in a moment.");
  EXPECT_EQ(text("orch", "bot_list"), "Vesk is busy or not ready yet. Try again in a moment.");
  EXPECT_EQ(
      json::to_string(router.route("bot:b1:auto-0123456789abcdef0123456789abcdef", "claude",
                                   "vesk_team_read", json::parse("{}"))),
      R"({"isError":true,"content":[{"type":"text","text":"The trigger runtime is unavailable."}]})");
  router.set_bot_handler([](auto&&...) { return tool_result_json("bot", false); });
  router.set_trigger_handler([](auto&&...) { return tool_result_json("trigger", false); });
  EXPECT_EQ(text("orch", "bot_list"), "bot");
  EXPECT_EQ(text("bot:b1:auto-0123456789abcdef0123456789abcdef", "vesk_team_read"), "trigger");
  EXPECT_EQ(text("bot:b1:ch-auto-0123456789abcdef0123456789abcdef", "vesk_nope"),
            "there is no tool named vesk_nope");
}

}  // namespace
}  // namespace vesk::desktop::orchestration
