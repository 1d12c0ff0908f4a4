// Opening a link in the running program, with an opener that keeps running as one that becomes
// the browser does: a quit does not wait for its verdict, and neither the opener nor the process
// that waits for its verdict keeps anything of the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "testing/child_processes.hpp"
#include "testing/eventually.hpp"
#include "testing/loopback_sshd.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::links {
namespace {

namespace fs = std::filesystem;

// What each open descriptor of `pid` refers to.
std::vector<std::string> descriptors_of(pid_t pid) {
  std::vector<std::string> targets;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    targets.push_back(fs::read_symlink(entry.path(), error).string());
  }
  return targets;
}

pid_t parent_of(pid_t pid) {
  std::istringstream status(
      vesk::testing::read_proc_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("PPid:")) return std::stoi(line.substr(5));
  }
  return -1;
}

class OpenLinkProgram : public ::testing::Test {
 protected:
  OpenLinkProgram() {
    fs::create_directories(bin_);
    // Bounded, so that a failed test leaves nothing behind for long.
    vesk::testing::write_file(bin_ / "xdg-open",
                              "#!/bin/sh\necho $$ > '" + started_.native() + "'\nexec sleep 60\n");
    ::chmod((bin_ / "xdg-open").c_str(), 0755);
    vesk::testing::write_file(folders_.home / "config.json", R"({"terminal":{"ptyDaemon":false}})");
  }
  ~OpenLinkProgram() override {
    if (opener_) ::kill(*opener_, SIGKILL);  // the opener is left to run; the test ends it
  }

  std::unique_ptr<vesk::testing::RunningIde> start() {
    return std::make_unique<vesk::testing::RunningIde>(
        VESK_IDE_PATH, folders_,
        std::vector<std::pair<std::string, std::string>>{
            {"PATH", vesk::testing::path_with_first(bin_)}});
  }

  // Opens a link and waits until the opener runs.
  void open_link(vesk::testing::RunningIde& ide) {
    ide.send(R"({"id":900,"cmd":"open_link","args":{"url":"https://example.com/"}})");
    ASSERT_TRUE(vesk::testing::eventually(
        [&] { return (opener_ = vesk::testing::read_pid_file(started_)).has_value(); }));
  }

  vesk::testing::TempDir root_;
  fs::path bin_ = root_.path() / "bin";
  fs::path started_ = root_.path() / "opener-started";
  vesk::testing::IdeFolders folders_ = vesk::testing::IdeFolders::under(root_.path() / "desk");
  std::optional<pid_t> opener_;
};

TEST_F(OpenLinkProgram, AQuitDoesNotWaitForTheOpener) {
  auto ide = start();
  open_link(*ide);
  ::kill(ide->pid(), SIGTERM);
  // A guard against a hang, not a timing target: a quit that waited ends about 3 seconds after
  // the opener started.
  EXPECT_TRUE(vesk::testing::wait_process_ended(ide->pid(), std::chrono::milliseconds(1500)));
  const int status = ide->stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The program's locks, databases, log and page socket stay with the program: after a quit the
// next start on the same home serves, while the opener of the last run still runs.
TEST_F(OpenLinkProgram, TheNextStartServesWhileTheOpenerRuns) {
  auto ide = start();
  open_link(*ide);
  const pid_t watcher = parent_of(*opener_);
  ASSERT_GT(watcher, 1);
  for (const pid_t process : {*opener_, watcher}) {
    int pipes = process == watcher ? 1 : 0;  // the watcher's report pipe
    for (const std::string& target : descriptors_of(process)) {
      if (target.starts_with("pipe:") && pipes-- > 0) continue;
      EXPECT_EQ(target, "/dev/null") << process << (process == watcher ? " (watcher)" : "");
    }
  }
  const int status = ide->stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_FALSE(vesk::testing::process_ended(*opener_));
  auto again = start();  // throws when the start is refused
  const auto answer = again->call("get_update_status", "{}");
  EXPECT_EQ(core::json::to_string(*answer.get("ok")), "true") << core::json::to_string(answer);
}

}  // namespace
}  // namespace vesk::desktop::links
