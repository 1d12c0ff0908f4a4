#include "desktop/teams/team_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/teams/service_membership.hpp"
#include "desktop/teams/team_events.hpp"
#include "desktop/teams/team_lifecycle.hpp"
#include "desktop/teams/team_messages.hpp"
#include "desktop/teams/team_questions.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "desktop/terminal/output_channels.hpp"
#include "desktop/terminal/terminal_commands.hpp"
#include "desktop/terminal/terminal_event_sink.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::teams {
namespace {

using ipc::testing::CommandCase;
using ipc::testing::CommandHarness;
using testing::TeamDatabase;

// The team and terminal commands served as the program serves them, over a real app.db, with a
// real terminal manager (in-process terminals running /bin/sh) whose terminals join teams
// through the membership. Every "team-changed" sent is counted.
class Teams {
 public:
  Teams() : harness_(make_table()) {
    auto registry = std::make_shared<ipc::EventRegistry>();
    declare_team_events(*registry);
    terminal::declare_terminal_events(*registry);
    harness_.manage(registry);
    harness_.app().set_broadcast([this](std::string_view event, const json::Value& payload,
                                        const std::optional<std::string>&) {
      if (event == "team-changed") {
        EXPECT_TRUE(payload.is_null());
        std::lock_guard lock(mutex_);
        ++changes_;
      }
      return std::optional<std::string>();
    });
    service = harness_.manage(std::shared_ptr<TeamService>(std::shared_ptr<TeamService>(),
                                                           &db.service()));
    auto channels = harness_.manage(std::make_shared<terminal::OutputChannelRegistry>());
    auto sink = harness_.manage(
        std::make_shared<terminal::AppTerminalEventSink>(harness_.app(), channels));
    auto host = std::make_shared<pty_daemon::DaemonHost>(home.path() / "daemon",
                                                         std::nullopt, [] { return false; });
    const terminal::ShellCommand shell{"/bin/sh", {}};
    manager = harness_.manage(std::make_shared<terminal::TerminalManager>(
        [shell] { return shell; }, sink, host, nullptr));
    manager->set_team_membership(std::make_shared<ServiceMembership>(
        service, [this] { emit_team_changed(harness_.app()); }));
  }
  ~Teams() { terminal::close_terminals_at_quit(harness_.app()); }

  static ipc::CommandTable make_table() {
    ipc::CommandTable table;
    register_team_commands(table);
    terminal::register_terminal_commands(table);
    return table;
  }

  ipc::Reply call(std::string_view command, const std::string& args) {
    return harness_.call(command, args);
  }
  int changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }

  vesk::testing::TempDir home;
  TeamDatabase db;
  CommandHarness harness_;
  std::shared_ptr<TeamService> service;
  std::shared_ptr<terminal::TerminalManager> manager;

 private:
  std::mutex mutex_;
  int changes_ = 0;
};

// lead (orchestrator, /w) over w1 (pending) and w2 (running, waits for w1); solo; bot member
// botm; far in /v; the pairs (lead, solo) and (solo, w2); note "Plan" linked to solo.
void seed(TeamDatabase& db) {
  db.add({.id = "lead", .orchestrator = true});
  db.add({.id = "w1", .parent_id = "lead", .task_state = "pending"});
  db.add({.id = "w2", .parent_id = "lead", .task_state = "running"});
  db.add({.id = "solo"});
  db.add({.id = "botm", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
  db.add({.id = "far", .worktree = "/v", .orchestrator = true});
  db.exec("INSERT INTO team_dependencies (member_id, depends_on) VALUES ('w2', 'w1');"
          "INSERT INTO team_pairs (a, b) VALUES ('lead', 'solo'), ('solo', 'w2');"
          "INSERT INTO team_notes (worktree, name, content) VALUES ('/w', 'Plan', 'text');"
          "INSERT INTO team_note_members (worktree, note, member_id) VALUES ('/w', 'Plan', 'solo')");
}

std::string all_tables(TeamDatabase& db) {
  return db.team_state() + db.rows("SELECT * FROM team_notes") +
         db.rows("SELECT * FROM team_note_members");
}

TEST(TeamCommands, RefusalsAnswerTheirKindWriteNothingAndSayNothing) {
  Teams teams;
  seed(teams.db);
  const std::string before = all_tables(teams.db);
  auto refused = [](std::string name, std::string command, std::string args, std::string kind,
                    std::string message) {
    return CommandCase{std::move(name), std::move(command), std::move(args), false,
                       R"({"kind":")" + kind + R"(","message":")" + message + R"("})", kind};
  };
  const std::string invalid_args = "\"invalid args `role` for command `team_set_role`: ";
  expect_command_cases(
      teams.harness_,
      {
          refused("unknown member", "team_set_role", R"({"memberId":"nope","role":"r"})",
                  "teamNotFound", "no member with id nope"),
          refused("a bot keeps its role before the role's form", "team_set_role",
                  R"({"memberId":"botm","role":"  "})", "teamRefused",
                  "a bot keeps its name as its role, so only agents take a new role"),
          refused("role form", "team_set_role", R"({"memberId":"solo","role":" \t "})",
                  "teamInvalid", "the role needs 1 to 40 characters"),
          refused("a bot is never under an orchestrator, checked before the lookup",
                  "team_set_parent", R"({"memberId":"botm","parentId":"nope"})", "teamRefused",
                  "a bot only orchestrates, so it is never under an orchestrator"),
          refused("parent lookup", "team_set_parent", R"({"memberId":"solo","parentId":"nope"})",
                  "teamNotFound", "no member with id nope"),
          refused("own orchestrator", "team_set_parent",
                  R"({"memberId":"lead","parentId":"lead"})", "teamRefused",
                  "a member cannot be its own orchestrator or pair with itself"),
          refused("other worktree", "team_set_parent", R"({"memberId":"solo","parentId":"far"})",
                  "teamRefused",
                  "members of different worktrees cannot be linked or answer to each other"),
          refused("not an orchestrator", "team_set_parent",
                  R"({"memberId":"w1","parentId":"solo"})", "teamRefused",
                  "only an orchestrator can have members under it"),
          refused("an orchestrator with members", "team_set_orchestrator", R"({"memberId":"lead","orchestrator":false})",
                  "teamRefused", "a member with members under it cannot stop being an orchestrator"),
          refused("a bot stays an orchestrator", "team_set_orchestrator",
                  R"({"memberId":"botm","orchestrator":false})", "teamRefused",
                  "a bot only orchestrates, so it stays an orchestrator"),
          refused("root without a task, before the lengths", "team_set_task",
                  R"({"memberId":"solo","task":")" + std::string(2001, 'x') +
                      R"(","acceptance":""})",
                  "teamRefused", "a member with no orchestrator has no task"),
          refused("task length", "team_set_task",
                  R"({"memberId":"w1","task":"t","acceptance":")" + std::string(2001, 'x') + "\"}",
                  "teamInvalid", "the task and the done-when line need up to 2000 characters"),
          refused("a running task's waits stay", "team_set_dependencies",
                  R"({"memberId":"w2","dependsOn":[]})", "teamRefused",
                  "the task already started, so what it waits for cannot change"),
          refused("a wait cycle", "team_set_dependencies", R"({"memberId":"w1","dependsOn":["w2"]})",
                  "teamRefused", "a task cannot wait for itself, or for a task that waits for it"),
          refused("a wait on another worktree", "team_set_dependencies",
                  R"({"memberId":"w1","dependsOn":["far"]})", "teamRefused",
                  "a task can only wait for tasks of its own worktree"),
          refused("pair exists in the other order", "team_set_linked",
                  R"({"a":"w2","b":"solo","linked":true})", "teamRefused",
                  "these two members already talk"),
          refused("pair through the tree", "team_set_linked",
                  R"({"a":"w1","b":"lead","linked":true})", "teamRefused",
                  "an orchestrator and its member already talk through the tree"),
          refused("expanded of nobody", "team_set_expanded",
                  R"({"memberId":"nope","expanded":true})", "teamNotFound", "no member with id nope"),
          refused("dismiss nobody", "team_dismiss_member", R"({"memberId":"nope"})",
                  "teamNotFound", "no member with id nope"),
          refused("a relative worktree", "team_add_member",
                  R"({"member":{"kind":"agent","role":"r","orchestrator":false,"task":"",)"
                  R"("acceptance":"","dependsOn":[],"worktree":"w"}})",
                  "teamInvalid", "the worktree needs an absolute path with no .. steps"),
          refused("an unknown bot", "team_add_member",
                  R"({"member":{"kind":"bot","botId":"b9","role":"Bot","worktree":"/w"}})",
                  "teamRefused", "that bot does not exist"),
          refused("a note name of spaces", "team_note_save",
                  R"({"worktree":"/w","name":"  ","expected":null,"content":""})", "teamRefused",
                  "a note name needs 1 to 60 characters and its text up to 20000"),
          refused("deleting a note that is not there", "team_note_delete",
                  R"({"worktree":"/w","name":"Nope "})", "teamRefused",
                  "no note named Nope  in this team"),
          refused("linking a member of another worktree", "team_note_link",
                  R"({"worktree":"/w","name":"Plan","memberId":"far"})", "teamRefused",
                  "members of different worktrees cannot be linked or answer to each other"),
          refused("linking an unknown note", "team_note_link",
                  R"({"worktree":"/w","name":"Other","memberId":"solo"})", "teamRefused",
                  "no note named Other in this team"),
          {"a missing argument is the command layer's text", "team_set_role",
           R"({"memberId":"solo"})", false,
           invalid_args + "command team_set_role missing required key role\"", ""},
          {"a member without its kind", "team_add_member", R"({"member":{"role":"r"}})", false,
           "", ""},
      });
  EXPECT_EQ(all_tables(teams.db), before);
  EXPECT_EQ(teams.changes(), 0);
}

TEST(TeamCommands, ChangesAnswerAndAreAnnounced) {
  Teams teams;
  seed(teams.db);
  expect_command_cases(
      teams.harness_,
      {
          {"parent set: the pair with it goes", "team_set_parent",
           R"({"memberId":"solo","parentId":"lead"})", true, "null", ""},
          {"role trimmed", "team_set_role", R"({"memberId":"solo","role":"  Écrivain  "})", true,
           "null", ""},
          {"task", "team_set_task", R"({"memberId":"solo","task":" t ","acceptance":"a"})", true,
           "null", ""},
          {"waits", "team_set_dependencies", R"({"memberId":"solo","dependsOn":["w1"]})", true,
           "null", ""},
          {"link, lower id first", "team_set_linked", R"({"a":"w1","b":"solo","linked":true})",
           true, "null", ""},
          {"expanded", "team_set_expanded", R"({"memberId":"botm","expanded":false})", true,
           "null", ""},
          {"orchestrator", "team_set_orchestrator", R"({"memberId":"w1","orchestrator":true})",
           true, "null", ""},
          {"a new note", "team_note_save",
           R"({"worktree":"/w","name":" Log ","expected":null,"content":"a"})", true, "true", ""},
          {"the same call again is refused as stale", "team_note_save",
           R"({"worktree":"/w","name":"log","expected":null,"content":"b"})", true, "false", ""},
          {"an edit from the stored text", "team_note_save",
           R"({"worktree":"/w","name":"LOG","expected":"a","content":"b"})", true, "true", ""},
          {"link twice", "team_note_link", R"({"worktree":"/w","name":"log","memberId":"w1"})",
           true, "null", ""},
          {"link twice", "team_note_link", R"({"worktree":"/w","name":"Log","memberId":"w1"})",
           true, "null", ""},
          {"unlink what was never linked", "team_note_unlink",
           R"({"worktree":"/w","name":"Plan","memberId":"w1"})", true, "null", ""},
          {"delete a note with its links", "team_note_delete", R"({"worktree":"/w","name":"Plan"})",
           true, "null", ""},
          {"dismiss a member without a session", "team_dismiss_member", R"({"memberId":"lead"})",
           true, "null", ""},
      });
  EXPECT_EQ(teams.changes(), 15);
  EXPECT_EQ(teams.db.rows("SELECT id, role, parent_id, orchestrator, task, acceptance, task_state, "
                          "expanded FROM team_members ORDER BY rowid"),
            "w1|role|-|1|||-|0\nw2|role|-|0|||-|0\nsolo|Écrivain|-|0|||-|0\n"
            "botm|role|-|1|||-|0\nfar|role|-|1|||-|0\n");
  EXPECT_EQ(teams.db.rows("SELECT * FROM team_pairs ORDER BY rowid"), "solo|w2\nsolo|w1\n");
  EXPECT_EQ(teams.db.rows("SELECT * FROM team_notes"), "/w|Log|b\n");
  EXPECT_EQ(teams.db.rows("SELECT * FROM team_note_members"), "/w|log|w1\n");

  // A member added through the screen: a new root orchestrator starts open.
  const ipc::Reply added = teams.call(
      "team_add_member",
      R"({"member":{"kind":"agent","role":" Lead ","orchestrator":true,"task":"x","acceptance":"",)"
      R"("dependsOn":[],"worktree":"/w","harness":"claude"}})");
  ASSERT_TRUE(added.ok) << json::to_string(added.value);
  const TeamMember member = json::from_value<TeamMember>(added.value);
  EXPECT_EQ(json::to_string(added.value),
            R"({"id":")" + member.id +
                R"(","worktree":"/w","kind":"agent","role":"Lead","harness":"claude","botId":null,)"
                R"("parentId":null,"orchestrator":true,"task":"","acceptance":"","taskState":null,)"
                R"("dependsOn":[],"dispatchState":null,"executionWorktree":null,"sessionId":null,)"
                R"("expanded":true,"workerState":null,"lastMessage":null})");
  EXPECT_EQ(teams.changes(), 16);
}

TEST(TeamCommands, ViewsReadWithoutAnnouncing) {
  Teams teams;
  expect_command_cases(teams.harness_,
                       {{"an empty store", "team_snapshot", "{}", true,
                         R"({"members":[],"pairs":[],"notes":[],"noteLinks":[]})", ""}});
  seed(teams.db);
  teams.service->set_worker_state_filler([](std::vector<TeamMember>& members) {
    for (TeamMember& member : members) {
      if (member.task_state == TaskState::Running) member.worker_state = "running";
    }
  });
  post_report_message(teams.db.database(), TeamReport{"r2", "w2", MessageKind::Done, "old", 7});
  post_report_message(teams.db.database(), TeamReport{"r1", "w2", MessageKind::Done, "ok", 7});
  save_turn_changes(teams.db.database(), "r1",
                    R"({"startedAt":1,"endedAt":2,"shared":false,"truncated":false,"files":[]})"
                    " \r\n\t");
  save_turn_changes(teams.db.database(), "r2", R"({"startedAt":1,"endedAt":2,"shared":false,)"
                                               R"("truncated":false,"files":[]} x)");
  const ipc::Reply snapshot = teams.call("team_snapshot", "{}");
  ASSERT_TRUE(snapshot.ok);
  const TeamSnapshot read = json::from_value<TeamSnapshot>(snapshot.value);
  ASSERT_EQ(read.members.size(), 6u);
  EXPECT_EQ(read.members[2].worker_state, "running");
  EXPECT_EQ(read.members[2].last_message, (TeamLastMessage{"r1", "done", "ok", 7}));
  EXPECT_EQ(read.members[1].worker_state, std::nullopt);
  EXPECT_EQ(read.pairs, (std::vector<TeamPair>{{"lead", "solo"}, {"solo", "w2"}}));
  expect_command_cases(
      teams.harness_,
      {
          {"kept changes", "team_turn_changes", R"({"messageId":"r1"})", true,
           R"({"startedAt":1,"endedAt":2,"shared":false,"truncated":false,"files":[]})", ""},
          {"nothing kept", "team_turn_changes", R"({"messageId":"none"})", true, "null", ""},
          {"unreadable text is no failure", "team_turn_changes", R"({"messageId":"r2"})", true,
           "null", ""},
          {"no questions", "team_queries", R"({"worktree":"/v"})", true, "[]", ""},
      });
  EXPECT_EQ(teams.changes(), 0);
}

template <class Predicate>
bool eventually(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return predicate();
}

TEST(TeamCommands, TerminalsJoinAndLeaveTheirTeams) {
  Teams teams;
  seed(teams.db);
  vesk::testing::TempDir work;
  const std::string worktree = json::to_string(work.path().string());
  auto create = [&](const std::string& extra) {
    return teams.call("create_terminal", R"({"worktreePath":)" + worktree +
                                             R"(,"cols":80,"rows":24,"command":null)" + extra + "}");
  };

  // A terminal of its own joins the worktree's team as a Shell root.
  const ipc::Reply own = create("");
  ASSERT_TRUE(own.ok) << json::to_string(own.value);
  const std::string own_id = own.value.get("id")->as_string();
  EXPECT_EQ(teams.db.rows("SELECT role, worktree, parent_id FROM team_members WHERE session_id = '" +
                          own_id + "'"),
            "Shell|" + work.path().string() + "|-\n");
  EXPECT_EQ(teams.changes(), 1);

  // A member's terminal binds to it; a bot's is refused and starts nothing.
  const ipc::Reply bound = create(R"(,"memberId":"solo")");
  ASSERT_TRUE(bound.ok) << json::to_string(bound.value);
  const std::string bound_id = bound.value.get("id")->as_string();
  EXPECT_EQ(teams.db.rows("SELECT session_id FROM team_members WHERE id = 'solo'"), bound_id + "\n");
  const ipc::Reply refused = create(R"(,"memberId":"botm")");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(json::to_string(*refused.value.get("message")), "\"a bot runs no terminal session\"");
  EXPECT_EQ(teams.manager->list_terminals().size(), 2u);
  EXPECT_EQ(teams.changes(), 2);

  // Closing a terminal dismisses its member.
  ASSERT_TRUE(teams.call("close_terminal", R"({"id":")" + own_id + R"("})").ok);
  EXPECT_EQ(teams.db.rows("SELECT count(*) FROM team_members WHERE session_id = '" + own_id + "'"),
            "0\n");
  EXPECT_EQ(teams.changes(), 3);

  // Dismissing a member ends its terminal and answers its session.
  const ipc::Reply dismissed = teams.call("team_dismiss_member", R"({"memberId":"solo"})");
  EXPECT_TRUE(dismissed.ok);
  EXPECT_EQ(json::to_string(dismissed.value), json::to_string(bound_id));
  EXPECT_TRUE(eventually([&] { return teams.manager->list_terminals().empty(); }));
  EXPECT_EQ(teams.changes(), 4);
}

}  // namespace
}  // namespace vesk::desktop::teams
