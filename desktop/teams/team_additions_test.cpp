#include "desktop/teams/team_additions.hpp"

#include <gtest/gtest.h>

#include "desktop/teams/testing_team_database.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::teams {
namespace {

using testing::TeamDatabase;
using vesk::testing::failure_text;

// lead (orchestrator, session s1) over w1 (pending); solo (not an orchestrator); bot member of
// bot "b1"; far in "/v".
void seed_team(TeamDatabase& db) {
  db.add({.id = "lead", .orchestrator = true, .session_id = "s1"});
  db.add({.id = "w1", .parent_id = "lead", .task_state = "pending"});
  db.add({.id = "solo"});
  db.add({.id = "botm", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
  db.add({.id = "far", .worktree = "/v", .orchestrator = true});
}

new_member::Agent agent(std::string role, std::optional<std::string> parent = std::nullopt) {
  return new_member::Agent{.role = std::move(role), .parent_id = std::move(parent),
                           .worktree = "/w"};
}

template <class F>
NewTeamMember with(new_member::Agent a, F change) {
  change(a);
  return a;
}

TEST(TeamAdditions, ABatchIsCheckedInOrderAndRefusedWhole) {
  using Batch = std::vector<NewTeamMember>;
  auto bot = [](std::string id, std::string role = "Bot", std::string worktree = "/w") {
    return NewTeamMember{new_member::Bot{std::move(id), std::move(role), std::move(worktree)}};
  };
  struct Case {
    std::string name;
    Batch batch;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"session form before the worktree",
       {with(agent(""), [](auto& a) { a.session_id = "a.b"; a.worktree = "rel"; })},
       "the session id needs 1 to 128 letters, digits, - or _"},
      {"worktree before the role", {with(agent(""), [](auto& a) { a.worktree = "/a/../b"; })},
       "the worktree needs an absolute path with no .. steps"},
      {"role", {agent("  ")}, "the role needs 1 to 40 characters"},
      {"session held by a member", {with(agent("r"), [](auto& a) { a.session_id = "s1"; })},
       "that terminal already belongs to a member of a team"},
      {"session held by an earlier member of the batch",
       {with(agent("r"), [](auto& a) { a.session_id = "s7"; }),
        with(agent("r"), [](auto& a) { a.session_id = "s7"; })},
       "that terminal already belongs to a member of a team"},
      {"session before the orchestrator",
       {with(agent("r", "nope"), [](auto& a) { a.session_id = "s1"; })},
       "that terminal already belongs to a member of a team"},
      {"unknown orchestrator", {agent("r", "nope")}, "no member with id nope"},
      {"orchestrator in another worktree", {agent("r", "far")},
       "members of different worktrees cannot be linked or answer to each other"},
      {"orchestrator that is none", {agent("r", "solo")},
       "only an orchestrator can have members under it"},
      {"task too long under an orchestrator",
       {with(agent("r", "lead"), [](auto& a) { a.task = std::string(2001, 't'); })},
       "the task and the done-when line need up to 2000 characters"},
      {"task before the key",
       {with(agent("r", "lead"), [](auto& a) {
          a.acceptance = std::string(2001, 't');
          a.key = "";
        })},
       "the task and the done-when line need up to 2000 characters"},
      {"blank key", {with(agent("r"), [](auto& a) { a.key = " "; })},
       "a member's key needs 1 to 60 characters"},
      {"duplicate key after trimming",
       {with(agent("r"), [](auto& a) { a.key = "k"; }),
        with(agent("r"), [](auto& a) { a.key = " k "; })},
       "two members of the batch have the same key"},
      {"bot: worktree first", {bot("B", "", "rel")},
       "the worktree needs an absolute path with no .. steps"},
      {"bot: id form before the lookup", {bot("B")}, "that is not a bot id"},
      {"bot: unknown", {bot("b9")}, "that bot does not exist"},
      {"bot: already in this worktree", {bot("b1", "")},
       "that bot is already in this worktree's team"},
      {"bot: role", {bot("b2", "")}, "the role needs 1 to 40 characters"},
      {"bot: twice in one batch", {bot("b2"), bot("b2")},
       "that bot is already in this worktree's team"},
      {"wait on an unknown name",
       {with(agent("r", "lead"), [](auto& a) { a.depends_on = {"w1", "ghost"}; })},
       "no member with id ghost"},
      {"wait on another worktree",
       {with(agent("r", "lead"), [](auto& a) { a.depends_on = {"far"}; })},
       "a task can only wait for tasks of its own worktree"},
      {"waits in a circle through keys",
       {with(agent("a", "lead"), [](auto& a) { a.key = "a"; a.depends_on = {"b"}; }),
        with(agent("b", "lead"), [](auto& a) { a.key = "b"; a.depends_on = {"a"}; })},
       "a task cannot wait for itself, or for a task that waits for it"},
      {"a wait on its own key",
       {with(agent("a", "lead"), [](auto& a) { a.key = "a"; a.depends_on = {"a"}; })},
       "a task cannot wait for itself, or for a task that waits for it"},
      {"the same wait twice fails on the table",
       {with(agent("r", "lead"), [](auto& a) { a.depends_on = {"w1", "w1"}; })},
       "app database error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TeamDatabase db({"b1", "b2"});
    seed_team(db);
    std::string before = db.team_state();
    Batch batch = c.batch;
    // A valid first member shows that the batch goes whole or not at all.
    batch.insert(batch.begin(), NewTeamMember{agent("first", "lead")});
    std::string message = failure_text<TeamError>(
        [&] { add_team_members_locked(db.service(), batch, std::string("origin")); });
    EXPECT_TRUE(message.starts_with(c.message)) << message;
    if (!c.message.ends_with(": ")) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(db.team_state(), before);
  }
}

TEST(TeamAdditions, ABatchIsStoredWithItsWaitsByKey) {
  TeamDatabase db({"b2"});
  seed_team(db);
  std::vector<NewTeamMember> batch = {
      with(agent(" planner "), [](auto& a) {
        a.orchestrator = true;
        a.task = "dropped without an orchestrator";
        a.key = "plan";
      }),
      with(agent("coder", "lead"), [](auto& a) {
        a.key = "w1";  // a key wins over the equal member id
        a.task = " write it ";
        a.acceptance = " tests pass ";
        a.harness = HarnessId::Codex;
        a.start_when_released = true;
        a.session_id = "s2";
      }),
      with(agent("tester", "lead"), [](auto& a) { a.depends_on = {"w1", "lead"}; }),
      NewTeamMember{new_member::Bot{"b2", " Helper ", "/w"}},
  };
  std::vector<TeamMember> added = add_team_members_locked(db.service(), batch, std::nullopt);
  ASSERT_EQ(added.size(), 4u);
  for (const TeamMember& member : added) EXPECT_EQ(member.id.size(), 36u);

  EXPECT_EQ(added[0], (TeamMember{.id = added[0].id, .worktree = "/w", .role = "planner",
                                  .orchestrator = true, .expanded = true}));
  EXPECT_EQ(added[1], (TeamMember{.id = added[1].id, .worktree = "/w", .role = "coder",
                                  .harness = HarnessId::Codex, .parent_id = "lead",
                                  .task = "write it", .acceptance = "tests pass",
                                  .task_state = TaskState::Pending, .session_id = "s2",
                                  .start_when_released = true}));
  EXPECT_EQ(added[2].depends_on, (std::vector<std::string>{added[1].id, "lead"}));
  EXPECT_EQ(added[3], (TeamMember{.id = added[3].id, .worktree = "/w",
                                  .kind = TeamMemberKind::Bot, .role = "Helper", .bot_id = "b2",
                                  .orchestrator = true, .expanded = true}));
  EXPECT_EQ(db.rows("SELECT count(*) FROM team_members WHERE notify_session IS NOT NULL"), "0\n");

  // A bot's work origin hears the members it adds; a member may sit under one added before it.
  add_team_members_locked(db.service(), {agent("lead2", "lead"), agent("x", "lead")},
                          std::string("origin"));
  EXPECT_EQ(db.rows("SELECT count(*) FROM team_members WHERE notify_session = 'origin'"), "2\n");
  auto nested = with(agent("under"), [](auto& a) { a.orchestrator = true; });
  std::vector<TeamMember> tree = add_team_members_locked(db.service(), {nested}, std::nullopt);
  std::vector<TeamMember> child = add_team_members_locked(
      db.service(), {agent("child", tree[0].id)}, std::nullopt);
  EXPECT_EQ(child[0].parent_id, tree[0].id);
  EXPECT_FALSE(child[0].expanded);
}

// Every orchestrator above a new member opens, so that the team tree shows it; others stay as
// they were.
TEST(TeamAdditions, TheOrchestratorsAboveNewMembersOpen) {
  TeamDatabase db;
  db.add({.id = "top", .orchestrator = true});
  db.add({.id = "mid", .parent_id = "top", .orchestrator = true, .task_state = "pending"});
  db.add({.id = "aside", .parent_id = "top", .orchestrator = true, .task_state = "pending"});
  db.add({.id = "other", .orchestrator = true});
  const std::string shown = "SELECT role, expanded FROM team_members ORDER BY rowid";
  db.exec("UPDATE team_members SET role = id");
  ASSERT_EQ(db.rows(shown), "top|0\nmid|0\naside|0\nother|0\n");
  add_team_members_locked(db.service(), {agent("worker", "mid"), agent("second", "mid")},
                          std::string("bot:b1:t1"));
  EXPECT_EQ(db.rows(shown), "top|1\nmid|1\naside|0\nother|0\nworker|0\nsecond|0\n");
  // A refused batch opens nothing.
  EXPECT_FALSE(
      failure_text<TeamError>([&] {
        add_team_members_locked(db.service(), {agent("x", "other"), agent(" ")}, std::nullopt);
      }).empty());
  EXPECT_EQ(db.rows("SELECT expanded FROM team_members WHERE id = 'other'"), "0\n");
}

TEST(TeamAdditions, DismissingTakesTheMembersRowsAlongAndFreesItsMembers) {
  TeamDatabase db;
  db.add({.id = "lead", .orchestrator = true, .session_id = "s1"});
  db.add({.id = "w1", .parent_id = "lead", .task_state = "running"});
  db.add({.id = "w2", .parent_id = "lead", .task_state = "pending"});
  db.add({.id = "other"});
  db.exec(
      "UPDATE team_members SET task = 't', acceptance = 'a', work_item_id = 'item', "
      "notify_session = 'origin' WHERE parent_id = 'lead';"
      "INSERT INTO team_pairs VALUES ('lead', 'other'), ('other', 'w1');"
      "INSERT INTO team_dependencies VALUES ('w2', 'w1');"
      "INSERT INTO team_messages (id, member_id, kind, body, created_at, from_member_id, "
      "to_member_id) VALUES ('m1', 'w1', 'question', '?', 1, 'lead', 'w1');"
      "INSERT INTO team_messages (id, member_id, kind, body, created_at) "
      "VALUES ('m2', 'lead', 'done', 'x', 1), ('m3', 'w1', 'done', 'x', 1);"
      "INSERT INTO team_turn_changes VALUES ('m2', '{}');"
      "INSERT INTO team_queries (id, worktree, asker_id, target_id, state, question, "
      "created_at) VALUES ('q1', '/w', 'lead', 'w1', 'waiting', '?', 1);"
      "INSERT INTO team_notes VALUES ('/w', 'Plan', 'p');"
      "INSERT INTO team_note_members VALUES ('/w', 'plan', 'lead'), ('/w', 'plan', 'w1')");

  EXPECT_EQ(failure_text<TeamError>([&] { dismiss_member_locked(db.service(), "nope"); }),
            "no member with id nope");
  EXPECT_EQ(dismiss_member_locked(db.service(), "lead"), std::optional<std::string>("s1"));
  EXPECT_EQ(db.rows("SELECT id, parent_id, task, acceptance, task_state, notify_session, "
                    "work_item_id <> 'item' FROM team_members ORDER BY rowid"),
            "w1|-|||-|-|1\nw2|-|||-|-|1\nother|-|||-|-|-\n");
  EXPECT_EQ(db.rows("SELECT a, b FROM team_pairs"), "other|w1\n");
  EXPECT_EQ(db.rows("SELECT * FROM team_dependencies"), "w2|w1\n");
  EXPECT_EQ(db.rows("SELECT id FROM team_messages ORDER BY rowid"), "m3\n");
  EXPECT_EQ(db.rows("SELECT count(*) FROM team_turn_changes"), "0\n");
  EXPECT_EQ(db.rows("SELECT count(*) FROM team_queries"), "0\n");
  EXPECT_EQ(db.rows("SELECT member_id FROM team_note_members"), "w1\n");
  EXPECT_EQ(dismiss_member_locked(db.service(), "other"), std::nullopt);
}

}  // namespace
}  // namespace vesk::desktop::teams
