// The team tools through the real program: vesk_ide runs windowless with orchestration on, a
// terminal's shell calls `vesk_ide --cli` with the variables its session got, and the call goes
// through the hook hub's router to the orchestration on the real app.db.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "core/json/json.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/teams/team_store.hpp"
#include "testing/git_repo.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::orchestration {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class Predicate>
bool eventually(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return predicate();
}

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
      "\"" VESK_IDE_PATH "\" --cli vesk_team_read > " + (out / "alone.txt").string() + " 2>&1\n"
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
  EXPECT_EQ(vesk::testing::read_file(out / "alone.txt"),
            "this agent is not in a team, so it has no members to orchestrate: the person adds it "
            "in the Team tab\n");

  // The person makes the terminal's agent the orchestrator of the worktree's team.
  auto database =
      persistence::open_app_database(persistence::app_database_path(folders.data / "dev.vesk.ide"));
  database->run([&](core::sqlite::Connection& connection) {
    connection.execute(
        "INSERT INTO team_members (id, worktree, kind, role, orchestrator, session_id, expanded) "
        "VALUES ('lead', ?1, 'agent', 'lead', 1, ?2, 1)",
        repo.root().string(), session);
  });
  vesk::testing::write_file(out / "go2", "");
  ASSERT_TRUE(eventually([&] { return fs::exists(out / "done"); }));
  const auto added = core::json::parse(vesk::testing::read_file(out / "add.txt"));
  EXPECT_EQ(added.get("role")->as_string(), "builder");
  EXPECT_EQ(added.get("parentId")->as_string(), "lead");
  EXPECT_EQ(added.get("taskState")->as_string(), "pending");
  EXPECT_EQ(vesk::testing::read_file(out / "read.txt"), "this member has not started a worker yet\n");
  const std::string stored = database->run([](core::sqlite::Connection& connection) {
    auto query = connection.prepare(
        "SELECT role || '|' || parent_id || '|' || task || '|' || task_state FROM team_members "
        "WHERE id != 'lead'");
    query.step();
    return query.text(0);
  });
  EXPECT_EQ(stored, "builder|lead|build it|pending");
  ide.stop(SIGTERM);
}

}  // namespace
}  // namespace vesk::desktop::orchestration
