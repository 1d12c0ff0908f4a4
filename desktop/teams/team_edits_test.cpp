#include "desktop/teams/team_edits.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "desktop/teams/testing_team_database.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::teams {
namespace {

using testing::MemberRow;
using testing::TeamDatabase;
using vesk::testing::failure_text;

// One team in "/w" and a member of "/v":
//   lead (orchestrator) -> w1 (session s1, running worker), w2 (waits for w1), w3 (running),
//                          sub (orchestrator)
//   solo, bot1, bot2 (roots); far in "/v" with session s9. Pairs: w1-w2, lead-solo.
void seed_team(TeamDatabase& db) {
  db.add({.id = "lead", .orchestrator = true});
  db.add({.id = "w1", .parent_id = "lead", .task_state = "pending", .session_id = "s1",
          .dispatch_state = "running"});
  db.add({.id = "w2", .parent_id = "lead", .task_state = "pending"});
  db.add({.id = "w3", .parent_id = "lead", .task_state = "running"});
  db.add({.id = "sub", .parent_id = "lead", .orchestrator = true, .task_state = "pending"});
  db.add({.id = "solo"});
  db.add({.id = "bot1", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
  db.add({.id = "bot2", .kind = "bot", .orchestrator = true, .bot_id = "b2"});
  db.add({.id = "far", .worktree = "/v", .orchestrator = true, .session_id = "s9"});
  db.exec(
      "INSERT INTO team_pairs (a, b) VALUES ('w1', 'w2'), ('lead', 'solo');"
      "INSERT INTO team_dependencies (member_id, depends_on) VALUES ('w2', 'w1')");
}

TEST(TeamEdits, EachRuleRefusesInItsOrderAndWritesNothing) {
  using Edit = std::function<void(TeamService&)>;
  struct Case {
    std::string name;
    Edit edit;
    std::string message;  // "app database error: ..." only by its start
  };
  const std::string long_text(2001, 'x');
  const std::vector<Case> cases = {
      {"link: first unknown", [](auto& s) { set_linked(s, "nope", "zz", true); },
       "no member with id nope"},
      {"link: second unknown", [](auto& s) { set_linked(s, "w1", "zz ", true); },
       "no member with id zz "},
      {"link: itself", [](auto& s) { set_linked(s, "w1", "w1", true); },
       "a member cannot be its own orchestrator or pair with itself"},
      {"link: other worktree, before the pair check",
       [](auto& s) { set_linked(s, "w1", "far", true); },
       "members of different worktrees cannot be linked or answer to each other"},
      {"link: stored pair in the other order", [](auto& s) { set_linked(s, "w2", "w1", true); },
       "these two members already talk"},
      {"link: through the tree", [](auto& s) { set_linked(s, "w1", "lead", true); },
       "an orchestrator and its member already talk through the tree"},
      {"link: two bots", [](auto& s) { set_linked(s, "bot2", "bot1", true); },
       "two bots do not talk to each other"},
      {"parent: unknown member", [](auto& s) { set_parent(s, "nope", "lead"); },
       "no member with id nope"},
      {"parent: a bot, before the orchestrator is looked up",
       [](auto& s) { set_parent(s, "bot1", "nope"); },
       "a bot only orchestrates, so it is never under an orchestrator"},
      {"parent: unknown orchestrator", [](auto& s) { set_parent(s, "solo", "nope"); },
       "no member with id nope"},
      {"parent: itself", [](auto& s) { set_parent(s, "sub", "sub"); },
       "a member cannot be its own orchestrator or pair with itself"},
      {"parent: other worktree", [](auto& s) { set_parent(s, "solo", "far"); },
       "members of different worktrees cannot be linked or answer to each other"},
      {"parent: not an orchestrator", [](auto& s) { set_parent(s, "solo", "w1"); },
       "only an orchestrator can have members under it"},
      {"parent: under its own member", [](auto& s) { set_parent(s, "lead", "sub"); },
       "an orchestrator cannot answer to one of its own members"},
      {"orchestrator off: a bot", [](auto& s) { set_orchestrator(s, "bot1", false); },
       "a bot only orchestrates, so it stays an orchestrator"},
      {"orchestrator off: has members", [](auto& s) { set_orchestrator(s, "lead", false); },
       "a member with members under it cannot stop being an orchestrator"},
      {"role: a bot, before the role's form", [](auto& s) { set_role(s, "bot1", ""); },
       "a bot keeps its name as its role, so only agents take a new role"},
      {"role: 41 letters", [](auto& s) { set_role(s, "w1", std::string(41, 'r')); },
       "the role needs 1 to 40 characters"},
      {"role: blank", [](auto& s) { set_role(s, "w1", " \n "); },
       "the role needs 1 to 40 characters"},
      {"task: no orchestrator", [](auto& s) { set_task(s, "solo", "t", "a"); },
       "a member with no orchestrator has no task"},
      {"task: done-when line of 2001", [=](auto& s) { set_task(s, "w1", "t", long_text); },
       "the task and the done-when line need up to 2000 characters"},
      {"waits: no orchestrator", [](auto& s) { set_dependencies(s, "solo", {}); },
       "a member with no orchestrator has no task"},
      {"waits: task started", [](auto& s) { set_dependencies(s, "w3", {}); },
       "the task already started, so what it waits for cannot change"},
      {"waits: unknown", [](auto& s) { set_dependencies(s, "w1", {"w3", "nope"}); },
       "no member with id nope"},
      {"waits: itself", [](auto& s) { set_dependencies(s, "w1", {"w1"}); },
       "a task cannot wait for itself, or for a task that waits for it"},
      {"waits: other worktree", [](auto& s) { set_dependencies(s, "w1", {"far"}); },
       "a task can only wait for tasks of its own worktree"},
      {"waits: a task that waits for it", [](auto& s) { set_dependencies(s, "w1", {"w2"}); },
       "a task cannot wait for itself, or for a task that waits for it"},
      {"waits: the same id twice fails on the table",
       [](auto& s) { set_dependencies(s, "sub", {"w1", "w1"}); }, "app database error: "},
      {"session: other worktree expected", [](auto& s) { set_session(s, "w2", "s5", "/v"); },
       "members of different worktrees cannot be linked or answer to each other"},
      {"session: a bot", [](auto& s) { set_session(s, "bot1", "s5", std::nullopt); },
       "a bot runs no terminal session"},
      {"session: bad form", [](auto& s) { set_session(s, "w2", "s.5", std::nullopt); },
       "the session id needs 1 to 128 letters, digits, - or _"},
      {"session: held in this worktree", [](auto& s) { set_session(s, "w2", "s1", "/w"); },
       "that terminal already belongs to a member of a team"},
      {"session: held in another worktree",
       [](auto& s) { set_session(s, "w2", "s9", std::nullopt); },
       "that terminal already belongs to a member of a team"},
      {"session: cleared under a running worker fails on the table",
       [](auto& s) { set_session(s, "w1", std::nullopt, std::nullopt); }, "app database error: "},
      {"expanded: unknown member", [](auto& s) { set_expanded(s, "nope", true); },
       "no member with id nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TeamDatabase db;
    seed_team(db);
    std::string before = db.team_state();
    std::string message = failure_text<TeamError>([&] { c.edit(db.service()); });
    EXPECT_TRUE(message.starts_with(c.message)) << message;
    if (!c.message.ends_with(": ")) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(db.team_state(), before);
  }
}

TEST(TeamEdits, AcceptedEditsWriteTheirRows) {
  struct Case {
    std::string name;
    std::function<void(TeamService&)> edit;
    std::string query;
    std::string rows;
  };
  const std::string member = "SELECT id, parent_id, role, task, acceptance, task_state, "
                             "orchestrator, expanded, session_id FROM team_members WHERE id = ";
  const std::vector<Case> cases = {
      {"link in either order stores the lower id first",
       [](auto& s) { set_linked(s, "w2", "sub", true); },
       "SELECT a, b FROM team_pairs ORDER BY rowid", "w1|w2\nlead|solo\nsub|w2\n"},
      {"unlink in the other order", [](auto& s) { set_linked(s, "w2", "w1", false); },
       "SELECT a, b FROM team_pairs ORDER BY rowid", "lead|solo\n"},
      {"unlink a pair never made", [](auto& s) { set_linked(s, "w3", "nope", false); },
       "SELECT a, b FROM team_pairs ORDER BY rowid", "w1|w2\nlead|solo\n"},
      {"a first orchestrator: pending, the pair through the tree goes",
       [](auto& s) { set_parent(s, "solo", "lead"); },
       member + "'solo'; SELECT a, b FROM team_pairs ORDER BY rowid",
       "solo|lead|role|||pending|0|0|-\nw1|w2\n"},
      {"a started task keeps its state under a new orchestrator",
       [](auto& s) { set_parent(s, "w3", "sub"); }, member + "'w3'",
       "w3|sub|role|||running|0|0|-\n"},
      {"leaving the orchestrator clears the task and the waits",
       [](auto& s) {
         set_task(s, "w2", "t", "a");
         set_parent(s, "w2", std::nullopt);
       },
       member + "'w2'; SELECT * FROM team_dependencies", "w2|-|role|||-|0|0|-\n"},
      {"role and task are trimmed",
       [](auto& s) {
         set_role(s, "w2", "  x ");
         set_task(s, "w2", " do it\n", "\ttested ");
       },
       member + "'w2'", "w2|lead|x|do it|tested|pending|0|0|-\n"},
      {"orchestrator on and off for a member without members",
       [](auto& s) {
         set_orchestrator(s, "solo", true);
         set_orchestrator(s, "w2", true);
         set_orchestrator(s, "w2", false);
       },
       "SELECT id, orchestrator FROM team_members WHERE id IN ('solo', 'w2') ORDER BY rowid",
       "w2|0\nsolo|1\n"},
      {"waits replace the old ones in the order given; old own waits do not count",
       [](auto& s) { set_dependencies(s, "w2", {"sub", "w3"}); },
       "SELECT member_id, depends_on FROM team_dependencies ORDER BY rowid", "w2|sub\nw2|w3\n"},
      {"a bot folds", [](auto& s) { set_expanded(s, "bot1", true); }, member + "'bot1'",
       "bot1|-|role|||-|1|1|-\n"},
      {"a member takes its own session again, then another",
       [](auto& s) {
         set_session(s, "w1", "s1", "/w");
         set_session(s, "w2", "s2", std::nullopt);
       },
       "SELECT id, session_id FROM team_members WHERE session_id IS NOT NULL ORDER BY rowid",
       "w1|s1\nw2|s2\nfar|s9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TeamDatabase db;
    seed_team(db);
    c.edit(db.service());
    std::string rows;
    size_t start = 0;
    // Several statements: their rows one after the other.
    while (start < c.query.size()) {
      size_t end = c.query.find("; ", start);
      if (end == std::string::npos) end = c.query.size();
      rows += db.rows(c.query.substr(start, end - start));
      start = end + 2;
    }
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(TeamEdits, ChangingTheOrchestratorStartsANewWorkItem) {
  TeamDatabase db;
  seed_team(db);
  db.exec("UPDATE team_members SET work_item_id = 'old', notify_session = 'origin'");
  set_parent(db.service(), "w2", "lead");  // the same orchestrator: same assignment
  set_parent(db.service(), "w3", "sub");
  set_parent(db.service(), "w1", std::nullopt);
  EXPECT_EQ(db.rows("SELECT id, work_item_id = 'old', notify_session FROM team_members "
                    "WHERE id IN ('w1', 'w2', 'w3') ORDER BY rowid"),
            "w1|0|-\nw2|1|origin\nw3|0|-\n");
}

}  // namespace
}  // namespace vesk::desktop::teams
