// Access requests through the running program's bridge, answered by the fake engine: an approved
// project request puts the bot on the project's team, and the next start brings back a member
// that went missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/json.hpp"
#include "core/sqlite/connection.hpp"
#include "core/sqlite/statement.hpp"
#include "desktop/persistence/app_database.hpp"
#include "testing/git_repo.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = vesk::core::json;
using vesk::testing::write_file;

// Every row of `sql` in the file, columns joined by '|', rows ended by '\n'.
std::string rows(const fs::path& database, const std::string& sql) {
  auto connection = core::sqlite::Connection::open(database, {.create = false});
  // The running program writes the same file; a read waits for its lock.
  connection.set_busy_timeout(std::chrono::seconds(10));
  core::sqlite::Statement statement = connection.prepare(sql);
  std::string text;
  while (statement.step()) {
    for (int column = 0; column < statement.column_count(); ++column) {
      if (column > 0) text += '|';
      text += statement.text(column);
    }
    text += '\n';
  }
  return text;
}

TEST(AccessProgram, AnApprovedProjectJoinsTheTeamAndStartUpRestoresAMissingMember) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  write_file(folders.home / "bots" / "ana" / "bot.json", R"({"name":"Ana"})");
  write_file(folders.home / "bots" / "ana" / "INSTRUCTIONS.md", "Be brief.");
  const vesk::testing::GitRepo repo({.remote = false});
  const fs::path replies = root.path() / "replies.json";
  const fs::path app_db = persistence::app_database_path(folders.data / "dev.vesk.ide");
  const std::vector<std::pair<std::string, std::string>> env = {
      {"SHELL", "/bin/sh"}, {"VESK_FAKE_BOT_ENGINE", replies.string()}};
  const auto data = [](const json::Value& answer) {
    EXPECT_TRUE(answer.get("ok")->as_bool()) << json::to_string(answer);
    return json::to_string(*answer.get("data"));
  };
  const std::string members = "SELECT bot_id, kind, worktree FROM team_members";
  std::string grants;
  const std::string joined = "ana|bot|" + fs::canonical(repo.root()).string() + "\n";
  {
    vesk::testing::RunningIde ide(VESK_IDE_PATH, folders, env);
    const json::Value added = ide.call(
        "add_repo", R"({"path":)" + json::to_string(repo.root().string()) + R"(,"folderId":null})");
    const std::string repo_id = added.get("data")->get("id")->as_string();
    write_file(replies, R"({"replies":[
      {"endsWith":"work on it","text":"I need the project.",
       "request":{"kind":"project","repoId":")" +
                            repo_id + R"(","items":["work"]}},
      {"endsWith":"Retome a tarefa de onde parou.","text":"Thanks, starting now."}]})");
    const std::string thread = ide.call("bots_threads", R"({"id":"ana"})")
                                   .get("data")
                                   ->as_array()[0]
                                   .get("id")
                                   ->as_string();
    const std::string args = R"({"id":"ana","thread":")" + thread + "\"";
    EXPECT_EQ(data(ide.call("bots_chat", args + R"(,"text":"please work on it"})")),
              R"({"ok":true,"text":"I need the project."})");
    const fs::path conversation =
        folders.home / "bots" / "ana" / "threads" / thread / "conversation.sqlite3";
    const std::string request =
        rows(conversation, "SELECT id FROM messages WHERE body LIKE '%\"request\"%'");
    ASSERT_FALSE(request.empty());
    const std::string message_id = request.substr(0, request.size() - 1);

    EXPECT_EQ(
        data(ide.call("bots_approve_access", args + R"(,"messageId":")" + message_id + R"("})")),
        R"({"ok":true,"text":"Thanks, starting now."})");
    EXPECT_EQ(rows(app_db, members), joined);
    grants = data(ide.call("bots_grants", R"({"id":"ana"})"));
    EXPECT_EQ(grants, R"([{"id":")" + repo_id + R"(","name":"work"}])");
  }
  // The member goes while the program is down; the next start puts it back.
  {
    auto connection = core::sqlite::Connection::open(app_db, {.create = false});
    connection.set_busy_timeout(std::chrono::seconds(10));
    connection.exec("DELETE FROM team_members");
  }
  ASSERT_EQ(rows(app_db, members), "");
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders, env);
  EXPECT_EQ(data(ide.call("bots_grants", R"({"id":"ana"})")), grants);
  EXPECT_EQ(rows(app_db, members), joined);
}

}  // namespace
}  // namespace vesk::desktop::bots
