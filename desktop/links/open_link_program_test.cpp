// Opening a link in the running program: a quit does not wait for the verdict of an opener that
// keeps running.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include "testing/child_processes.hpp"
#include "testing/eventually.hpp"
#include "testing/loopback_sshd.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::links {
namespace {

namespace fs = std::filesystem;

TEST(OpenLinkProgram, AQuitDoesNotWaitForTheOpener) {
  vesk::testing::TempDir root;
  const fs::path bin = root.path() / "bin";
  const fs::path started = root.path() / "opener-started";
  fs::create_directories(bin);
  // An opener that keeps running, as one that becomes the browser does (bounded, so that a failed
  // test leaves nothing behind for long).
  vesk::testing::write_file(bin / "xdg-open",
                            "#!/bin/sh\necho $$ > '" + started.native() + "'\nexec sleep 60\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const auto folders = vesk::testing::IdeFolders::under(root.path() / "desk");
  vesk::testing::write_file(folders.home / "config.json", R"({"terminal":{"ptyDaemon":false}})");
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders,
                                {{"PATH", vesk::testing::path_with_first(bin)}});
  ide.send(R"({"id":900,"cmd":"open_link","args":{"url":"https://example.com/"}})");
  std::optional<pid_t> opener;
  ASSERT_TRUE(vesk::testing::eventually(
      [&] { return (opener = vesk::testing::read_pid_file(started)).has_value(); }));
  ::kill(ide.pid(), SIGTERM);
  // A guard against a hang, not a timing target: a quit that waited ends about 3 seconds after
  // the opener started.
  EXPECT_TRUE(vesk::testing::wait_process_ended(ide.pid(), std::chrono::milliseconds(1500)));
  const int status = ide.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The opener is left to run; the test ends it.
  ::kill(*opener, SIGKILL);
}

}  // namespace
}  // namespace vesk::desktop::links
