// The team tools through the real program: vesk_ide runs windowless with orchestration on, a
// terminal's shell calls `vesk_ide --cli` with the variables its session got, and the call goes
// through the hook hub's router to the orchestration on the real app.db.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/json/json.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/teams/team_store.hpp"
#include "testing/eventually.hpp"
#include "testing/git_repo.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::orchestration {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vesk::testing::eventually;

std::string quoted(const std::string& text) {
  return core::json::to_string(core::json::Value(text));
}

TEST(ToolPath, AnOrchestratorsCliCallsReachTheTeam) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  vesk::testing::write_file(folders.home / "config.json", R"({"orchestration":{"enabled":true}})");
  vesk::testing::GitRepo repo{vesk::testing::GitRepo::Options{.remote = false}};
  const fs::path out = root.path() / "out";
  fs::create_directories(out);
  // The shell waits for the go file, then calls the tools as an agent would.
  vesk::testing::write_file(
      root.path() / "orchestrate.sh",
      "while [ ! -f " + (out / "go").string() + " ]; do sleep 0.1; done\n"
      "\"" VESK_IDE_PATH "\" --cli vesk_member_add '{\"role\":\"builder\",\"task\":\"build it\"}' > " +
          (out / "refused.txt").string() + " 2>&1\n"
      "touch " + (out / "joined").string() + "\n"
      "while [ ! -f " + (out / "go2").string() + " ]; do sleep 0.1; done\n"
      "\"" VESK_IDE_PATH "\" --cli vesk_member_add '{\"role\":\"builder\",\"task\":\"build it\"}' > " +
          (out / "add.txt").string() + " 2>&1\n"
      "\"" VESK_IDE_PATH "\" --cli vesk_worker_read '{\"memberId\":\"builder\"}' > " +
          (out / "read.txt").string() + " 2>&1\n"
      "touch " + (out / "done").string() + "\n");
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders, {{"SHELL", "/bin/sh"}});
  const auto reply = ide.call(
      "create_terminal", R"({"worktreePath":)" + quoted(repo.root().string()) +
                             R"(,"cols":80,"rows":24,"command":)" +
                             quoted("sh " + (root.path() / "orchestrate.sh").string()) + "}");
  ASSERT_EQ(*reply.get("ok"), core::json::Value(true)) << core::json::to_string(reply);
  const std::string session = reply.get("data")->get("id")->as_string();

  vesk::testing::write_file(out / "go", "");
  ASSERT_TRUE(eventually([&] { return fs::exists(out / "joined"); }));
  // The terminal joined the worktree's team as a member of its own, not yet an orchestrator.
  EXPECT_EQ(vesk::testing::read_file(out / "refused.txt"),
            "this agent is a member but not an orchestrator: the person makes it one in the Team "
            "tab\n");

  // The person makes it the orchestrator of the worktree's team.
  auto database =
      persistence::open_app_database(persistence::app_database_path(folders.data / "dev.vesk.ide"));
  const std::string lead = database->run([&](core::sqlite::Connection& connection) {
    connection.execute("UPDATE team_members SET orchestrator = 1 WHERE session_id = ?1", session);
    auto query = connection.prepare("SELECT id FROM team_members WHERE session_id = ?1");
    query.bind(1, session);
    query.step();
    return query.text(0);
  });
  vesk::testing::write_file(out / "go2", "");
  ASSERT_TRUE(eventually([&] { return fs::exists(out / "done"); }));
  const auto added = core::json::parse(vesk::testing::read_file(out / "add.txt"));
  EXPECT_EQ(added.get("role")->as_string(), "builder");
  EXPECT_EQ(added.get("parentId")->as_string(), lead);
  EXPECT_EQ(added.get("taskState")->as_string(), "pending");
  EXPECT_EQ(vesk::testing::read_file(out / "read.txt"), "this member has not started a worker yet\n");
  const std::string stored = database->run([&](core::sqlite::Connection& connection) {
    auto query = connection.prepare(
        "SELECT role || '|' || task || '|' || task_state FROM team_members WHERE parent_id = ?1");
    query.bind(1, lead);
    query.step();
    return query.text(0);
  });
  EXPECT_EQ(stored, "builder|build it|pending");
  ide.stop(SIGTERM);
}

// A plan with a fake Claude Code on PATH that runs its installed hooks: the orchestrator adds a
// member that starts at once, the worker commits in the team's worktree and reports with the CLI,
// and vesk_check hears the report.
TEST(ToolPath, AStartedWorkerReportsToItsOrchestrator) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  const fs::path user = root.path() / "user";
  fs::create_directories(user);
  vesk::testing::write_file(folders.home / "config.json", R"({"orchestration":{"enabled":true}})");
  vesk::testing::GitRepo repo{vesk::testing::GitRepo::Options{.remote = false}};
  const fs::path out = root.path() / "out";
  fs::create_directories(out);
  const std::string ide_path = VESK_IDE_PATH;
  const std::string work =
      "fake-claude-run: echo built > built.txt && git add built.txt && git -c user.name=w -c "
      "user.email=w@example.com commit -qm built && \"$FAKE_CLAUDE_IDE\" --cli vesk_report "
      "'{\"outcome\":\"done\",\"summary\":\"built it\"}'";
  vesk::testing::write_file(
      out / "add.json",
      core::json::to_string(core::json::Value(core::json::Object{
          {"role", "builder"}, {"task", work}, {"start", true}, {"agent", "claude"}})));
  vesk::testing::write_file(
      root.path() / "orchestrate.sh",
      "while [ ! -f " + (out / "go").string() + " ]; do sleep 0.1; done\n"
      "\"$FAKE_CLAUDE_IDE\" --cli vesk_member_add - < " + (out / "add.json").string() + " > " +
          (out / "add.txt").string() + " 2>&1\n"
      "for i in 1 2 3 4 5 6 7 8 9 10; do\n"
      "  \"$FAKE_CLAUDE_IDE\" --cli vesk_check '{\"waitSeconds\":5}' >> " + (out / "check.txt").string() + " 2>&1\n"
      "  grep -q '\"kind\":\"done\"' " + (out / "check.txt").string() + " && break\n"
      "done\n"
      "touch " + (out / "done").string() + "\n");
  const std::string fake_claude = fs::path(VESK_FAKE_CLAUDE_DIR).string();
  vesk::testing::RunningIde ide(
      VESK_IDE_PATH, folders,
      {{"SHELL", "/bin/sh"},
       {"HOME", user.string()},
       {"CLAUDE_CONFIG_DIR", (user / ".claude").string()},
       {"PATH", fake_claude + ":" + std::getenv("PATH")},
       {"FAKE_CLAUDE_IDE", ide_path}});
  const auto hooks = ide.call("install_hooks", R"({"harness":"claude"})");
  ASSERT_EQ(*hooks.get("ok"), core::json::Value(true)) << core::json::to_string(hooks);
  const auto reply = ide.call(
      "create_terminal", R"({"worktreePath":)" + quoted(repo.root().string()) +
                             R"(,"cols":80,"rows":24,"command":)" +
                             quoted("sh " + (root.path() / "orchestrate.sh").string()) + "}");
  ASSERT_EQ(*reply.get("ok"), core::json::Value(true)) << core::json::to_string(reply);
  const std::string session = reply.get("data")->get("id")->as_string();
  auto database =
      persistence::open_app_database(persistence::app_database_path(folders.data / "dev.vesk.ide"));
  ASSERT_TRUE(eventually([&] {
    return database->run([&](core::sqlite::Connection& connection) {
      return connection.execute("UPDATE team_members SET orchestrator = 1 WHERE session_id = ?1",
                                session) == 1;
    });
  }));
  vesk::testing::write_file(out / "go", "");
  ASSERT_TRUE(eventually([&] { return fs::exists(out / "add.txt"); }));
  ASSERT_TRUE(eventually([&] { return !vesk::testing::read_file(out / "add.txt").empty(); }));
  const auto added = core::json::parse(vesk::testing::read_file(out / "add.txt"));
  ASSERT_EQ(added.get("startError"), nullptr) << vesk::testing::read_file(out / "add.txt");
  ASSERT_TRUE(eventually([&] { return fs::exists(out / "done"); }))
      << vesk::testing::read_file(out / "add.txt");
  ASSERT_NE(added.get("started"), nullptr) << vesk::testing::read_file(out / "add.txt");
  EXPECT_EQ(added.get("started")->get("worktree")->as_string(), repo.root().string());
  const std::string member = added.get("memberId")->as_string();
  EXPECT_NE(vesk::testing::read_file(out / "check.txt")
                .find(R"({"kind":"done","memberId":")" + member + R"(","body":"built it"})"),
            std::string::npos)
      << vesk::testing::read_file(out / "check.txt");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "built");
  const std::string states = database->run([&](core::sqlite::Connection& connection) {
    auto query = connection.prepare(
        "SELECT task_state || '|' || dispatch_state || '|' || harness FROM team_members WHERE id = ?1");
    query.bind(1, member);
    query.step();
    return query.text(0);
  });
  EXPECT_EQ(states, "done|running|claude");
  ide.stop(SIGTERM);
}

}  // namespace
}  // namespace vesk::desktop::orchestration
