// A bot delegating through the real program: its Claude CLI turn (the fake in print mode) calls
// the team tools with `vesk_ide --cli` under the turn's work origin. Without a target the new
// member works in the bot's default project, with one in the granted project it names; a project
// the bot was not granted is refused.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/json/json.hpp"
#include "desktop/orchestration/testing/tool_path_fixture.hpp"
#include "desktop/persistence/app_database.hpp"
#include "testing/git_repo.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::orchestration {
namespace {

TEST(ToolPathBot, ABotDelegatesIntoItsDefaultProjectAndItsTarget) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  vesk::testing::write_file(folders.home / "config.json",
                            R"({"orchestration":{"enabled":true},"terminal":{"ptyDaemon":false}})");
  const fs::path bot = folders.home / "bots" / "ana";
  vesk::testing::write_file(bot / "bot.json", R"({"name":"Ana"})");
  vesk::testing::write_file(bot / "INSTRUCTIONS.md", "Delegate.");
  const fs::path script = root.path() / "turn.txt";
  vesk::testing::RunningIde ide(
      VESK_IDE_PATH, folders,
      {{"SHELL", "/bin/sh"},
       {"PATH", std::string(VESK_FAKE_CLAUDE_DIR) + ":" + std::getenv("PATH")},
       {"FAKE_CLAUDE_SCRIPT", script.string()}});
  vesk::testing::GitRepo home_project(vesk::testing::GitRepo::Options{.remote = false});
  vesk::testing::GitRepo other_project(vesk::testing::GitRepo::Options{.remote = false});
  vesk::testing::GitRepo not_granted(vesk::testing::GitRepo::Options{.remote = false});
  auto add = [&](const vesk::testing::GitRepo& repo) {
    const json::Value added =
        ide.call("add_repo", R"({"path":)" + quoted(repo.root().string()) + "}");
    EXPECT_EQ(*added.get("ok"), json::Value(true)) << json::to_string(added);
    return ide.call("list_repos", "{}").get("data")->as_array().back().get("id")->as_string();
  };
  const std::string home_id = add(home_project);
  const std::string other_id = add(other_project);
  const std::string refused_id = add(not_granted);
  vesk::testing::write_file(bot / "bot.json", R"({"name":"Ana","defaultProjectId":)" +
                                                  quoted(home_id) + R"(,"projects":[{"id":)" +
                                                  quoted(home_id) + R"(,"name":"Home"},{"id":)" +
                                                  quoted(other_id) + R"(,"name":"Other"}]})");
  const std::string thread =
      ide.call("bots_threads", R"({"id":"ana"})").get("data")->as_array()[0].get("id")->as_string();

  // One turn: the bot adds a member for each call, then answers.
  auto turn = [&](const std::string& arguments) {
    const fs::path out = root.path() / "answer.txt";
    vesk::testing::write_file(
        script,
        "@sh '" + std::string(VESK_IDE_PATH) + "' --cli vesk_member_add '" + arguments + "' > '" +
            out.string() + "' 2>&1\n" +
            R"({"type":"result","subtype":"success","is_error":false,"result":"Asked.","session_id":"s"})" +
            "\n");
    const json::Value answer =
        ide.call("bots_chat", R"({"id":"ana","thread":")" + thread + R"(","text":"go"})");
    EXPECT_EQ(json::to_string(*answer.get("data")), R"({"ok":true,"text":"Asked."})");
    return vesk::testing::read_file(out);
  };
  const json::Value fixer = json::parse(turn(R"({"role":"fixer","task":"fix the build"})"));
  EXPECT_EQ(*fixer.get("worktree"), json::Value(home_project.root().string()))
      << json::to_string(fixer);
  const json::Value writer = json::parse(turn(R"({"role":"writer","task":"write it down",)"
                                              R"("target":{"projectId":)" +
                                              quoted(other_id) + "}}"));
  EXPECT_EQ(*writer.get("worktree"), json::Value(other_project.root().string()))
      << json::to_string(writer);
  EXPECT_NE(
      turn(R"({"role":"reader","task":"read","target":{"projectId":)" + quoted(refused_id) + "}}")
          .find("Project context is not access. Ask for access to this project before "
                "delegating."),
      std::string::npos);

  // Each member works under the bot's own membership in that worktree's team.
  const auto database =
      persistence::open_app_database(persistence::app_database_path(folders.data / "dev.vesk.ide"));
  const std::string placed = database->run([](core::sqlite::Connection& connection) {
    auto query = connection.prepare(
        "SELECT m.role || '|' || p.bot_id || '|' || (m.worktree = p.worktree) FROM team_members m "
        "JOIN team_members p ON m.parent_id = p.id ORDER BY m.rowid");
    std::string rows;
    while (query.step()) rows += query.text(0) + "\n";
    return rows;
  });
  EXPECT_EQ(placed, "fixer|ana|1\nwriter|ana|1\n");
}

}  // namespace
}  // namespace vesk::desktop::orchestration
