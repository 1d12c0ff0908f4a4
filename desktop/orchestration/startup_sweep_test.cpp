// The running program's start after the kept terminals: one-task workers of the last run are
// reaped; an unreadable one-task registry skips the rejoin and the sweep, and the program starts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "desktop/persistence/app_database.hpp"
#include "desktop/persistence/terminal_sessions.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::orchestration {
namespace {

// Two open session records of the last run: "worker-1", a one-task worker's, and "plain-1".
void seed_records(const vesk::testing::IdeFolders& folders, const std::filesystem::path& work) {
  auto database = persistence::open_app_database(
      persistence::app_database_path(folders.data / "dev.vesk.ide"));
  for (const char* id : {"worker-1", "plain-1"}) {
    persistence::SessionRecord record;
    record.id = id;
    record.worktree_path = work.string();
    record.shell = "/bin/sh";
    record.started_at = 1;
    persistence::insert_session_record(*database, record);
  }
}

// Which of the two records ended.
std::string ended(const vesk::testing::IdeFolders& folders) {
  auto database = persistence::open_app_database(
      persistence::app_database_path(folders.data / "dev.vesk.ide"));
  std::string out;
  for (const char* id : {"worker-1", "plain-1"}) {
    if (persistence::read_session_record(*database, id)->ended_at) out += std::string(id) + " ";
  }
  return out;
}

TEST(StartupSweep, LeftOneTaskWorkersAreReapedAfterTheRejoin) {
  struct Case {
    const char* registry;
    const char* ended;     // records ended by the start
    const char* registry_after;
    bool skipped;          // "Terminal restore was skipped" logged
  };
  const Case cases[] = {
      {R"(["worker-1"])", "worker-1 plain-1 ", "[]", false},
      {"{", "", "{", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry);
    vesk::testing::TempDir root;
    vesk::testing::TempDir work;
    const auto folders = vesk::testing::IdeFolders::under(root.path());
    std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
    vesk::testing::write_file(folders.home / "bot-one-task-terminals.json", c.registry);
    seed_records(folders, work.path());
    {
      vesk::testing::RunningIde ide(VESK_IDE_PATH, folders, {{"SHELL", "/bin/sh"}});
      // Set-up has finished once the program answers.
      EXPECT_TRUE(ide.call("list_terminals", "{}").get("ok")->as_bool());
      EXPECT_EQ(ended(folders), c.ended);
      EXPECT_EQ(vesk::testing::read_file(folders.home / "bot-one-task-terminals.json"),
                c.registry_after);
    }
    const std::string log = vesk::testing::read_file(folders.home / "logs" / "vesk.log");
    EXPECT_EQ(log.find("Terminal restore was skipped: ") != std::string::npos, c.skipped);
  }
}

}  // namespace
}  // namespace vesk::desktop::orchestration
