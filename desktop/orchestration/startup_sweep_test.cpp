// The running program's start after the kept terminals: one-task workers of the last run are
// reaped; an unreadable one-task registry skips the rejoin and the sweep, and the program starts;
// a worker on an SSH host is reaped without holding up the start or the quit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/persistence/app_database.hpp"
#include "desktop/persistence/terminal_sessions.hpp"
#include "testing/child_processes.hpp"
#include "testing/eventually.hpp"
#include "testing/loopback_sshd.hpp"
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

// Whether one of the process's threads has the name.
bool has_thread(pid_t pid, const std::string& name) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    if (vesk::testing::read_file(task.path() / "comm") == name + "\n") return true;
  }
  return false;
}

// A one-task worker of the last run, recorded in a checkout of the SSH host "box".
void seed_host_worker(const vesk::testing::IdeFolders& folders) {
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  vesk::testing::write_file(folders.home / "bot-one-task-terminals.json", R"(["host-worker"])");
  auto database =
      persistence::open_app_database(persistence::app_database_path(folders.data / "dev.vesk.ide"));
  database->run([](core::sqlite::Connection& connection) {
    connection.exec(
        "INSERT INTO remote_hosts (id, label, alias) VALUES "
        "('00000000-0000-4000-8000-00000000000a', 'Box', 'box');"
        "INSERT INTO remote_checkouts (id, host_id, path, git_common_dir, git_identity, head) "
        "VALUES ('00000000-0000-4000-8000-00000000000b', "
        "'00000000-0000-4000-8000-00000000000a', '/repo', '/repo/.git', 'i', 'c')");
  });
  persistence::SessionRecord record;
  record.id = "host-worker";
  record.worktree_path = "vesk-ssh://00000000-0000-4000-8000-00000000000b";
  record.shell = "ssh";
  record.started_at = 1;
  persistence::insert_session_record(*database, record);
}

constexpr std::string_view kHostUnavailable =
    "Could not close one-task host worker: The one-task worker host is unavailable.";

// The worker's host never answers: the start finishes while the reaper waits on it, and a quit
// right after ends the reaper's `ssh` instead of waiting for it, keeping the record for the next
// start.
TEST(StartupSweep, AHostWorkerHoldsUpNeitherTheStartNorTheQuit) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  const std::filesystem::path bin = root.path() / "bin";
  const std::filesystem::path started = root.path() / "ssh-started";
  std::filesystem::create_directories(bin);
  // Bounded, so that a failed test leaves no ssh behind for long.
  vesk::testing::write_file(bin / "ssh", "#!/bin/sh\necho $$ > '" + started.native() +
                                             "'\nexec sleep 60\n");
  ::chmod((bin / "ssh").c_str(), 0755);
  seed_host_worker(folders);
  {
    // Ready (ui.json written) while the host's ssh still hangs.
    vesk::testing::RunningIde ide(
        VESK_IDE_PATH, folders,
        {{"SHELL", "/bin/sh"}, {"PATH", vesk::testing::path_with_first(bin)}});
    std::optional<pid_t> ssh;
    ASSERT_TRUE(vesk::testing::eventually(
        [&] { return (ssh = vesk::testing::read_pid_file(started)).has_value(); }));
    EXPECT_TRUE(has_thread(ide.pid(), "one-task-reaper"));
    // The ssh's own time limit is 12 seconds: a quit that waited for it ends later than this.
    ::kill(ide.pid(), SIGTERM);
    EXPECT_TRUE(vesk::testing::wait_process_ended(ide.pid(), std::chrono::seconds(8)));
    const int status = ide.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(vesk::testing::wait_process_ended(*ssh, std::chrono::seconds(2)));
  }
  // Its failed close is logged and the record kept.
  EXPECT_EQ(vesk::testing::read_file(folders.home / "bot-one-task-terminals.json"),
            R"(["host-worker"])");
  const std::string log = vesk::testing::read_file(folders.home / "logs" / "vesk.log");
  EXPECT_NE(log.find(kHostUnavailable), std::string::npos) << log;
}

// A host that cannot be reached: the close is logged as the host being unavailable, not as the
// connection's own failure, and the record stays for the next start.
TEST(StartupSweep, AHostThatCannotBeReachedKeepsTheWorkerRecord) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  const std::filesystem::path bin = root.path() / "bin";
  std::filesystem::create_directories(bin);
  vesk::testing::write_file(
      bin / "ssh", "#!/bin/sh\necho 'ssh: Could not resolve hostname box' >&2\nexit 255\n");
  ::chmod((bin / "ssh").c_str(), 0755);
  seed_host_worker(folders);
  const std::filesystem::path log_file = folders.home / "logs" / "vesk.log";
  {
    vesk::testing::RunningIde ide(
        VESK_IDE_PATH, folders,
        {{"SHELL", "/bin/sh"}, {"PATH", vesk::testing::path_with_first(bin)}});
    EXPECT_TRUE(vesk::testing::eventually([&] {
      return vesk::testing::read_file(log_file).find("Could not close one-task host worker: ") !=
             std::string::npos;
    }));
  }
  const std::string log = vesk::testing::read_file(log_file);
  EXPECT_NE(log.find(kHostUnavailable), std::string::npos) << log;
  EXPECT_EQ(vesk::testing::read_file(folders.home / "bot-one-task-terminals.json"),
            R"(["host-worker"])");
}

}  // namespace
}  // namespace vesk::desktop::orchestration
