// The registry in the running program: the old host file of the home folder is imported at the
// first remote command, and saved hosts outlive a restart; a quit never waits for a host's ssh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include "core/json/json.hpp"
#include "testing/child_processes.hpp"
#include "testing/eventually.hpp"
#include "testing/loopback_sshd.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

namespace json = vesk::core::json;
namespace fs = std::filesystem;

TEST(RegistryProgram, OldHostsAreImportedAndSavedHostsOutliveARestart) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  vesk::testing::write_file(folders.home / "config.json", R"({"terminal":{"ptyDaemon":false}})");
  vesk::testing::write_file(
      folders.home / "remote" / "hosts.json",
      R"({"version":1,"hosts":[{"id":"0b6c1c4e-6a4f-4d1e-9d43-2f8a0c5f6e21","label":"Old box",)"
      R"("alias":"old-box","serverDirectory":"/srv/vesk","status":"connected"}]})");
  const std::string old_host =
      R"({"id":"0b6c1c4e-6a4f-4d1e-9d43-2f8a0c5f6e21","label":"Old box","alias":"old-box",)"
      R"("serverDirectory":"/srv/vesk","status":"offline","connectionDetail":null})";
  std::string new_host;
  {
    vesk::testing::RunningIde ide(VESK_IDE_PATH, folders);
    const json::Value listed = ide.call("remote_hosts", "{}");
    ASSERT_TRUE(listed.get("ok")->as_bool()) << json::to_string(listed);
    EXPECT_EQ(json::to_string(*listed.get("data")), "[" + old_host + "]");
    EXPECT_TRUE(fs::exists(folders.home / "remote" / "hosts.json.migrated"));

    const json::Value taken =
        ide.call("remote_host_save", R"({"label":"Again","alias":"OLD-BOX"})");
    EXPECT_FALSE(taken.get("ok")->as_bool());
    EXPECT_EQ(json::to_string(*taken.get("error")), R"("That SSH alias is already saved")");
    const json::Value saved = ide.call("remote_host_save", R"({"label":"New","alias":"new"})");
    ASSERT_TRUE(saved.get("ok")->as_bool()) << json::to_string(saved);
    new_host = json::to_string(*saved.get("data"));
    ide.stop(SIGTERM);
  }
  vesk::testing::RunningIde again(VESK_IDE_PATH, folders);
  const json::Value listed = again.call("remote_hosts", "{}");
  EXPECT_EQ(json::to_string(*listed.get("data")), "[" + old_host + "," + new_host + "]");
}

// Add a host, probe it: the program installs its server over the loopback sshd and shows the
// host connected.
TEST(RegistryProgram, AProbedHostIsConnected) {
  vesk::testing::TempDir root;
  const fs::path host_home = root / "host-home";
  const fs::path host_run = root / "host-run";
  fs::create_directories(host_home);
  fs::create_directories(host_run);
  fs::permissions(host_run, fs::perms::owner_all);
  vesk::testing::LoopbackSshdOptions options;
  options.login_environment = {{"HOME", host_home.native()},
                               {"PATH", "/usr/bin:/bin"},
                               {"XDG_RUNTIME_DIR", host_run.native()}};
  std::string why;
  const auto sshd = vesk::testing::LoopbackSshd::start(&why, options);
  if (!sshd) GTEST_SKIP() << why;

  const auto folders = vesk::testing::IdeFolders::under(root / "desk");
  vesk::testing::write_file(folders.home / "config.json", R"({"terminal":{"ptyDaemon":false}})");
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders,
                                {{"PATH", vesk::testing::path_with_first(sshd->wrapper_dir())}});
  const json::Value saved = ide.call("remote_host_save", R"({"label":"Box","alias":"box"})");
  ASSERT_TRUE(saved.get("ok")->as_bool()) << json::to_string(saved);
  const std::string id = saved.get("data")->get("id")->as_string();
  const json::Value probed = ide.call("remote_host_probe", R"({"id":")" + id + "\"}");
  ASSERT_TRUE(probed.get("ok")->as_bool()) << json::to_string(probed);
  const json::Value listed = ide.call("remote_hosts", "{}");
  EXPECT_EQ(*listed.get("data")->as_array().at(0).get("status"), json::Value("connected"))
      << json::to_string(listed);
}

// A host that hangs at each step of its set-up: the ssh of that step hangs (bounded, so that a
// failed test leaves nothing behind for long) while a quit comes. The quit ends that ssh instead
// of waiting for its time limit (12 seconds for the platform check and the handshake, 60 for the
// install, none for the tools check).
TEST(RegistryProgram, AQuitEndsTheSshOfAHostBeingSetUp) {
  struct Case {
    const char* hangs;    // the step whose ssh never answers
    const char* command;  // what starts the set-up
  };
  const Case cases[] = {
      {"uname", "remote_host_probe"},
      {"install", "remote_host_probe"},
      {"handshake", "remote_host_probe"},
      {"tools", "remote_host_setup_check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hangs);
    vesk::testing::TempDir root;
    const fs::path bin = root / "bin";
    const fs::path hung = root / "hung-ssh";
    fs::create_directories(bin);
    // Every step answers as a good host would, up to the one that hangs.
    vesk::testing::write_file(bin / "ssh", std::string("#!/bin/sh\nhang=") + c.hangs +
                                               "\ncase \"$*\" in\n"
                                               "  *'uname -s -m'*) [ $hang = uname ] || "
                                               "{ echo \"Linux $(uname -m)\"; exit 0; } ;;\n"
                                               "  *vesk-install*) [ $hang = install ] || "
                                               "{ echo /srv/vesk-server; exit 0; } ;;\n"
                                               "esac\necho $$ > '" +
                                               hung.native() + "'\nexec sleep 60\n");
    ::chmod((bin / "ssh").c_str(), 0755);
    const auto folders = vesk::testing::IdeFolders::under(root / "desk");
    vesk::testing::write_file(folders.home / "config.json", R"({"terminal":{"ptyDaemon":false}})");
    vesk::testing::RunningIde ide(VESK_IDE_PATH, folders,
                                  {{"PATH", vesk::testing::path_with_first(bin)}});
    const json::Value saved = ide.call("remote_host_save", R"({"label":"Box","alias":"box"})");
    ASSERT_TRUE(saved.get("ok")->as_bool()) << json::to_string(saved);
    const std::string id = saved.get("data")->get("id")->as_string();
    ide.send(std::string(R"({"id":900,"cmd":")") + c.command + R"(","args":)" +
             (std::string(c.command) == "remote_host_probe" ? R"({"id":")" + id + "\"}"
                                                            : std::string(R"({"alias":"box"})")) +
             "}");
    std::optional<pid_t> ssh;
    ASSERT_TRUE(vesk::testing::eventually(
        [&] { return (ssh = vesk::testing::read_pid_file(hung)).has_value(); }));
    ::kill(ide.pid(), SIGTERM);
    // A guard against a hang, not a timing target: a quit that waited ends 12 seconds later.
    EXPECT_TRUE(vesk::testing::wait_process_ended(ide.pid(), std::chrono::seconds(5)));
    const int status = ide.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(vesk::testing::wait_process_ended(*ssh, std::chrono::seconds(2)));
  }
}

// A connected host whose ssh stays after the server's input is closed, as it does while the host
// still finishes a clone: a quit ends that ssh instead of waiting for the link's next keepalive.
TEST(RegistryProgram, AQuitEndsTheLinkOfAConnectedHost) {
  vesk::testing::TempDir root;
  const fs::path bin = root / "bin";
  const fs::path linked = root / "linked-ssh";
  fs::create_directories(bin);
  // Every step answers as a good host would; the link's ssh runs the real server, then stays.
  const std::string script = R"sh(#!/bin/sh
for a; do last=$a; done
case "$last" in
  *'uname -s -m'*) echo "Linux $(uname -m)"; exit 0 ;;
  *vesk-install*) echo ')sh" +
                             std::string(VESK_SERVER_PROGRAM) +
                             R"sh('; exit 0 ;;
  *--stdio*) echo $$ > ')sh" +
                             linked.native() +
                             R"sh('; sh -c "$last"; exec sleep 60 ;;
esac
exit 1
)sh";
  vesk::testing::write_file(bin / "ssh", script);
  ::chmod((bin / "ssh").c_str(), 0755);
  const auto folders = vesk::testing::IdeFolders::under(root / "desk");
  vesk::testing::write_file(folders.home / "config.json", R"({"terminal":{"ptyDaemon":false}})");
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders,
                                {{"PATH", vesk::testing::path_with_first(bin)}});
  const json::Value saved = ide.call("remote_host_save", R"({"label":"Box","alias":"box"})");
  ASSERT_TRUE(saved.get("ok")->as_bool()) << json::to_string(saved);
  const std::string id = saved.get("data")->get("id")->as_string();
  const json::Value probed = ide.call("remote_host_probe", R"({"id":")" + id + "\"}");
  ASSERT_TRUE(probed.get("ok")->as_bool()) << json::to_string(probed);
  const auto ssh = vesk::testing::read_pid_file(linked);
  ASSERT_TRUE(ssh.has_value());
  ::kill(ide.pid(), SIGTERM);
  // A guard against a hang, not a timing target: a quit that waited ends at the keepalive, 5
  // seconds after the link was made.
  EXPECT_TRUE(vesk::testing::wait_process_ended(ide.pid(), std::chrono::seconds(3)));
  const int status = ide.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(vesk::testing::wait_process_ended(*ssh, std::chrono::seconds(2)));
}

}  // namespace
}  // namespace vesk::desktop::remote
