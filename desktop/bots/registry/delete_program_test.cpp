// Deleting a bot through the running program's bridge: what the deletion would take, then the
// deletion itself, over the program's own team store and a bot folder holding links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/json.hpp"
#include "desktop/persistence/app_database.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = vesk::core::json;
using vesk::testing::read_file;
using vesk::testing::write_file;

TEST(DeleteProgram, TheImpactListsTheSeatWithItsWorkerAndTheDeleteTakesThemAndNoLinkTarget) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  const fs::path bots = folders.home / "bots";
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  for (const char* id : {"ana", "kept", "solo"}) {
    write_file(bots / id / "bot.json", "{}");
    write_file(bots / id / "INSTRUCTIONS.md", "Be brief.");
  }
  write_file(root.path() / "outside" / "keep.txt", "keep");
  fs::create_directory_symlink(root.path() / "outside", bots / "ana" / "linked-folder");
  fs::create_directories(bots / "ana" / "threads" / "t1");
  fs::create_symlink(root.path() / "outside" / "keep.txt", bots / "ana" / "threads" / "t1" / "f");
  {
    auto database = persistence::open_app_database(
        persistence::app_database_path(folders.data / "dev.vesk.ide"));
    database->run([](core::sqlite::Connection& connection) {
      connection.exec(
          "INSERT INTO team_members (id, worktree, kind, role, bot_id, orchestrator) VALUES "
          "('seat', '/w', 'bot', 'Ana', 'ana', 1), ('kept', '/w', 'bot', 'Kept', 'kept', 1);"
          "INSERT INTO team_members (id, worktree, kind, role, parent_id, task_state) VALUES "
          "('worker', '/w', 'agent', 'builder', 'seat', 'pending'),"
          "('theirs', '/w', 'agent', 'other', 'kept', 'pending')");
    });
  }
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders, {{"SHELL", "/bin/sh"}});
  int changes = 0;
  ide.on_frame = [&](std::string_view frame, bool binary) {
    if (!binary && frame.find("\"team-changed\"") != std::string_view::npos) ++changes;
  };
  auto call = [&](const char* command, const char* args) {
    return json::to_string(ide.call(command, args));
  };
  auto roles = [&] {
    std::string out;
    const json::Value reply = ide.call("team_snapshot", "{}");
    for (const json::Value& member : reply.get("data")->get("members")->as_array()) {
      out += member.get("role")->as_string() + " ";
    }
    return out;
  };

  EXPECT_NE(
      call("bots_delete_impact", R"({"id":"ana"})")
          .find(
              R"("data":{"members":[{"role":"Ana","under":1},{"role":"builder","under":0}],"runningWorkers":0})"),
      std::string::npos);
  EXPECT_EQ(roles(), "Ana Kept builder other ");
  EXPECT_NE(call("bots_delete", R"({"id":"ana"})").find(R"("ok":true,"data":null)"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(fs::symlink_status(bots / "ana")));
  EXPECT_EQ(read_file(root.path() / "outside" / "keep.txt"), "keep");
  EXPECT_EQ(roles(), "Kept other ");
  EXPECT_EQ(changes, 1);

  // Gone, an id no bot could have, and a folder without its record: no bot to delete, while
  // the impact answers for any id.
  fs::create_directories(bots / "no-record");
  for (const char* args : {R"({"id":"ana"})", R"({"id":"Kept"})", R"({"id":"no-record"})"}) {
    const std::string refused = call("bots_delete", args);
    EXPECT_NE(refused.find(R"("kind":"invalidBot","message":"there is no bot with that id")"),
              std::string::npos)
        << refused;
    EXPECT_NE(call("bots_delete_impact", args).find(R"("data":{"members":[],"runningWorkers":0})"),
              std::string::npos)
        << args;
  }
  EXPECT_TRUE(fs::is_directory(bots / "no-record"));
  // A bot without seats is deleted without a team change.
  EXPECT_NE(call("bots_delete", R"({"id":"solo"})").find(R"("ok":true)"), std::string::npos);
  EXPECT_FALSE(fs::exists(bots / "solo"));
  EXPECT_EQ(roles(), "Kept other ");
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace vesk::desktop::bots
