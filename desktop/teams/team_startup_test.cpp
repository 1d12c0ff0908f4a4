#include "desktop/teams/team_startup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/json/json.hpp"
#include "desktop/persistence/app_database.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::teams {
namespace {

namespace json = vesk::core::json;

// The program's start-up as it runs: members of bots deleted meanwhile go, the team commands
// answer, and a plain terminal joins its worktree's team and leaves it when closed.
TEST(TeamStartup, TheRunningProgramKeepsTeamsWithItsTerminals) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  std::filesystem::create_directories(folders.home / "bots" / "kept");
  // Terminals run in the program itself: no daemon outlives the test.
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  {
    auto database = persistence::open_app_database(
        persistence::app_database_path(folders.data / "dev.vesk.ide"));
    database->run([](core::sqlite::Connection& connection) {
      connection.exec(
          "INSERT INTO team_members (id, worktree, kind, role, bot_id, orchestrator) VALUES "
          "('gone', '/w', 'bot', 'Gone', 'gone', 1), ('kept', '/w', 'bot', 'Kept', 'kept', 1);"
          "INSERT INTO team_members (id, worktree, kind, role, parent_id, task_state) VALUES "
          "('under-gone', '/w', 'agent', 'r', 'gone', 'pending'),"
          "('under-kept', '/w', 'agent', 'r', 'kept', 'pending')");
    });
  }
  vesk::testing::TempDir work;
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders, {{"SHELL", "/bin/sh"}});
  int changes = 0;
  ide.on_frame = [&](std::string_view frame, bool binary) {
    if (!binary && frame.find("\"team-changed\"") != std::string_view::npos) ++changes;
  };
  auto member_ids = [&] {
    const json::Value reply = ide.call("team_snapshot", "{}");
    std::string ids;
    for (const json::Value& member : reply.get("data")->get("members")->as_array()) {
      ids += member.get("role")->as_string() + " ";
    }
    return ids;
  };
  EXPECT_EQ(member_ids(), "Kept r ");

  const json::Value created = ide.call(
      "create_terminal", R"({"worktreePath":)" + json::to_string(work.path().string()) +
                             R"(,"cols":80,"rows":24,"command":null})");
  ASSERT_TRUE(created.get("ok")->as_bool()) << json::to_string(created);
  const std::string id = created.get("data")->get("id")->as_string();
  EXPECT_EQ(member_ids(), "Kept r Shell ");
  const json::Value closed = ide.call("close_terminal", R"({"id":)" + json::to_string(id) + "}");
  EXPECT_TRUE(closed.get("ok")->as_bool()) << json::to_string(closed);
  EXPECT_EQ(member_ids(), "Kept r ");
  EXPECT_EQ(changes, 2);

  // A bot is a real folder with a real bot.json: a linked folder, or one without the record,
  // is no bot to add.
  std::filesystem::create_directories(folders.home / "bots" / "real");
  std::ofstream(folders.home / "bots" / "real" / "bot.json") << "{}";
  std::filesystem::create_directory_symlink(folders.home / "bots" / "real",
                                            folders.home / "bots" / "linked");
  for (const char* bot : {"real", "linked", "kept"}) {
    SCOPED_TRACE(bot);
    const json::Value added =
        ide.call("team_add_member", R"({"member":{"kind":"bot","botId":")" + std::string(bot) +
                                        R"(","role":"Bot","worktree":"/w2"}})");
    EXPECT_EQ(added.get("ok")->as_bool(), std::string(bot) == "real") << json::to_string(added);
  }
}

}  // namespace
}  // namespace vesk::desktop::teams
