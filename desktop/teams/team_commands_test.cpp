// Team commands through the dispatcher: refusals and changes.
#include <gtest/gtest.h>

#include "desktop/teams/testing_team_commands.hpp"

namespace vesk::desktop::teams {
namespace {

using ipc::testing::CommandCase;
using testing::seed;
using testing::all_tables;
using testing::Teams;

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

}  // namespace
}  // namespace vesk::desktop::teams
