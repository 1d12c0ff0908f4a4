#include "desktop/remote/server_install.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "core/git/child_process.hpp"
#include "core/json/json.hpp"
#include "desktop/remote/host_server_entry.hpp"
#include "desktop/remote/server_calls.hpp"
#include "desktop/remote/ssh_command.hpp"
#include "desktop/remote/ssh_test_host.hpp"
#include "rpc/server_release.hpp"
#include "testing/git_repo.hpp"
#include "testing/loopback_sshd.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const fs::path kResources = VESK_RESOURCE_FOLDER;
const std::string kTarget = std::string(VESK_SERVER_ARCH) + "-unknown-linux-musl";

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::string bundle_key() {
  core::git::ChildCommand sum;
  sum.program = "sha256sum";
  sum.args = {(kResources / "remote-server" / kTarget).native()};
  auto outcome = core::git::run_child(sum, std::chrono::seconds(30));
  return std::string(rpc::kServerRelease) + "-" + outcome.out.substr(0, 64);
}

TEST(ServerInstall, UploadsOnceThenReusesTheVerifiedCopy) {
  Host host;
  REQUIRE_HOST(host);
  const fs::path folder = host.home() / ".vesk-server" / bundle_key();

  auto first = install_server("box", std::nullopt, kResources);
  ASSERT_EQ(first.kind, InstallKind::Installed) << first.text;
  EXPECT_EQ(first.text, (fs::canonical(folder) / "vesk-server").native());
  EXPECT_EQ(host.take_runs(), 3);  // platform, probe, upload
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "vesk-server"), 0700u);
  EXPECT_EQ(read_file(folder / "vesk-server"), read_file(kResources / "remote-server" / kTarget));

  auto again = install_server("box", std::nullopt, kResources);
  EXPECT_EQ(again.kind, InstallKind::Installed);
  EXPECT_EQ(again.text, first.text);
  EXPECT_EQ(host.take_runs(), 2);  // platform, probe

  // A copy that was replaced by a link to another program is uploaded again.
  fs::remove(folder / "vesk-server");
  fs::create_symlink("/bin/true", folder / "vesk-server");
  auto relinked = install_server("box", std::nullopt, kResources);
  EXPECT_EQ(relinked.kind, InstallKind::Installed);
  EXPECT_EQ(host.take_runs(), 3);
  EXPECT_FALSE(fs::is_symlink(folder / "vesk-server"));
}

TEST(ServerInstall, PlatformAnswersDecideTheBuild) {
  Host host;
  REQUIRE_HOST(host);
  const std::string quiet(kQuietShellSentence);
  struct Case {
    std::string uname;  // what the host's uname prints
    InstallKind kind;
    std::string text;
  };
  const std::string other_arch = kTarget.starts_with("x86_64") ? "aarch64" : "x86_64";
  const Case cases[] = {
      {"Linux armv7l", InstallKind::Unsupported, quiet},
      {"Darwin arm64", InstallKind::Unsupported, quiet},
      {"Welcome to the box!\nLinux x86_64", InstallKind::Unsupported, quiet},
      {"Linux " + other_arch, InstallKind::Failed,
       "Vesk Server for " + other_arch + "-unknown-linux-musl is missing from this build."},
  };
  for (const auto& c : cases) {
    write_program(host.bin() / "uname", "printf '%s\\n' '" + c.uname + "'\n");
    auto outcome = install_server("box", std::nullopt, kResources);
    EXPECT_EQ(outcome.kind, c.kind) << c.uname;
    EXPECT_EQ(outcome.text, c.text) << c.uname;
  }
  write_program(host.bin() / "uname", "exit 1\n");
  EXPECT_EQ(install_server("box", std::nullopt, kResources).text,
            "Could not identify the SSH host.");
  fs::remove(host.bin() / "uname");
  EXPECT_EQ(install_server("box", std::nullopt, std::nullopt).text,
            "Vesk Server for " + kTarget + " is missing from this build.");
  EXPECT_FALSE(fs::exists(host.home() / ".vesk-server"));
}

TEST(ServerInstall, LocationsInTurn) {
  Host host;
  REQUIRE_HOST(host);
  // A home folder made by hand with mode 755 is refused; the runtime folder is next.
  const fs::path by_hand = host.home() / ".vesk-server" / bundle_key();
  fs::create_directories(by_hand);
  ::chmod(by_hand.c_str(), 0755);
  auto runtime = install_server("box", std::nullopt, kResources);
  ASSERT_EQ(runtime.kind, InstallKind::Installed) << runtime.text;
  EXPECT_EQ(
      runtime.text,
      (fs::canonical(host.runtime()) / "vesk-server" / bundle_key() / "vesk-server").native());
  EXPECT_FALSE(fs::exists(by_hand / "vesk-server"));
}

TEST(ServerInstall, NoUsableLocation) {
  Host host(/*with_home=*/false);
  REQUIRE_HOST(host);
  const std::string none =
      "Vesk Server could not run from the home directory, runtime directory or configured "
      "directory. Set Server directory to an absolute path where your SSH account can write and "
      "execute files.";
  for (const std::optional<std::string>& directory :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/servers")}) {
    auto outcome = install_server("box", directory, kResources);
    EXPECT_EQ(outcome.kind, InstallKind::Unsupported);
    EXPECT_EQ(outcome.text, none);
  }
  const fs::path configured = host.folder() / "servers";
  auto outcome = install_server("box", configured.native(), kResources);
  ASSERT_EQ(outcome.kind, InstallKind::Installed) << outcome.text;
  EXPECT_EQ(outcome.text, (configured / bundle_key() / "vesk-server").native());
}

TEST(ServerInstall, UnknownOrChangedHostKeyRunsNothing) {
  testing::TempDir keys;
  const fs::path changed = keys.path() / "changed_known_hosts";
  const fs::path unknown = keys.path() / "unknown_known_hosts";
  Host host(true, "Host changed\n  UserKnownHostsFile " + changed.native() +
                      "\nHost unknown\n  UserKnownHostsFile " + unknown.native() + "\n");
  REQUIRE_HOST(host);
  core::git::ChildCommand keygen;
  keygen.program = "ssh-keygen";
  keygen.args = {"-q", "-t", "ed25519", "-N", "", "-f", (keys.path() / "other").native()};
  ASSERT_EQ(core::git::run_child(keygen, std::chrono::seconds(30)).exit_code, 0);
  write_file(changed, "[127.0.0.1]:" + std::to_string(host.sshd().port()) + " " +
                          read_file(keys.path() / "other.pub"));
  write_file(unknown, "");
  const std::string changed_before = read_file(changed);

  auto on_changed = install_server("changed", std::nullopt, kResources);
  EXPECT_EQ(on_changed.kind, InstallKind::Failed);
  EXPECT_EQ(on_changed.text,
            "The SSH host key changed. Verify its fingerprint outside Vesk before reconnecting");
  auto on_unknown = install_server("unknown", std::nullopt, kResources);
  EXPECT_EQ(on_unknown.kind, InstallKind::Failed);
  EXPECT_EQ(on_unknown.text,
            "The SSH host key isn't trusted. Verify its fingerprint and connect once in your "
            "terminal before testing here");
  EXPECT_EQ(check_ssh_connection("unknown"), on_unknown.text);

  EXPECT_EQ(read_file(changed), changed_before);
  EXPECT_EQ(read_file(unknown), "");
  EXPECT_FALSE(fs::exists(host.home() / ".vesk-server"));
  EXPECT_EQ(check_ssh_connection("box"), std::nullopt);
}

// The whole way: install over ssh, start the server through the sshd, call it; after the link is
// dropped the remembered copy starts again with one ssh run.
TEST(ServerInstall, ConnectInstallsStartsAndAnswers) {
  Host host;
  REQUIRE_HOST(host);
  testing::GitRepo repo;
  HostServerEntry entry({"6f1c2b5e-3d4a-4e8b-9c7d-1a2b3c4d5e60", "box", std::nullopt, kResources});
  auto link = connect_server(entry, false);
  EXPECT_EQ(host.take_runs(), 4);  // platform, probe, upload, start
  EXPECT_EQ(entry.status->get().status, ConnectionStatus::Connected);
  auto answer =
      send_and_wait(*link, core::json::Uuid::v4(), rpc::request::Inspect{repo.root().native()},
                    Clock::now() + std::chrono::seconds(60));
  const auto checkout = core::json::from_value<rpc::RemoteCheckout>(answer);
  EXPECT_EQ(checkout.path, fs::canonical(repo.root()).native());
  EXPECT_EQ(checkout.branch, std::optional<std::string>("main"));

  drop_connection(*link);
  auto again = connect_server(entry, false);
  EXPECT_NE(again, link);
  EXPECT_EQ(host.take_runs(), 1);
  EXPECT_EQ(again->journal, link->journal);
  close_entry(entry);
}

// A commit still running on the host when its ssh child is killed: the call is sent again to the
// same journal and answered from it; the commit is made once.
TEST(ServerInstall, CommitPendingWhileSshIsKilledIsMadeOnce) {
  Host host;
  REQUIRE_HOST(host);
  testing::GitRepo repo;
  const std::string host_id = "9b2e4c61-7a3f-4d15-8e26-5c4b3a291f07";
  HostServerEntry entry({host_id, "box", std::nullopt, kResources});
  const auto checkout =
      call_server<rpc::RemoteCheckout>(entry, rpc::request::Inspect{repo.root().native()});
  write_file(repo.root() / "notes.txt", "one\n");
  call_server<rpc::NullResult>(
      entry, rpc::request::Worktree{checkout, rpc::operation::Stage{{"notes.txt"}}});
  const fs::path started = host.folder() / "hook-started";
  write_program(repo.root() / ".git" / "hooks" / "pre-commit",
                "touch '" + started.native() + "'\nsleep 2\n");
  core::git::ChildCommand hooks;
  hooks.program = "git";
  hooks.args = {"-C", repo.root().native(), "config", "core.hooksPath",
                (repo.root() / ".git" / "hooks").native()};
  ASSERT_EQ(core::git::run_child(hooks, std::chrono::seconds(30)).exit_code, 0);

  std::optional<std::string> failure;
  std::thread commit([&] {
    try {
      call_server<rpc::NullResult>(
          entry,
          rpc::request::Worktree{checkout, rpc::operation::Commit{"Add notes", "", false, false}});
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  for (int i = 0; i < 2000 && !fs::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const pid_t ssh = fs::exists(started) ? ssh_child_for(host_id) : -1;
  if (ssh > 0) ::kill(ssh, SIGKILL);
  commit.join();
  ASSERT_GT(ssh, 0) << "the commit did not start, or its ssh child was not found";
  const pid_t again = ssh_child_for(host_id);
  EXPECT_GT(again, 0);
  EXPECT_NE(again, ssh);  // answered over a new link
  EXPECT_EQ(failure, std::nullopt);

  core::git::ChildCommand log;
  log.program = "git";
  log.args = {"-C", repo.root().native(), "log", "--format=%s"};
  const std::string subjects = core::git::run_child(log, std::chrono::seconds(30)).out;
  EXPECT_EQ(subjects.substr(0, subjects.find('\n')), "Add notes");
  size_t made = 0;
  for (size_t at = subjects.find("Add notes"); at != std::string::npos;
       at = subjects.find("Add notes", at + 1))
    ++made;
  EXPECT_EQ(made, 1u);
  close_entry(entry);
}

// The script's own exits, run by a local sh with the arguments the installer gives it.
TEST(ServerInstall, ScriptExitCodes) {
  testing::TempDir dir;
  const std::string bundle = read_file(kResources / "remote-server" / kTarget);
  const std::string key = bundle_key();
  const std::string digest = key.substr(key.find('-') + 1);
  auto run = [&](const std::string& location, const std::string& folder, const std::string& sum,
                 const std::string& mode, std::string input) {
    core::git::ChildCommand sh;
    sh.program = "/bin/sh";
    sh.args = {"-c", std::string(install_script()),   "vesk-install", location, key, sum, folder,
               mode, std::string(rpc::kServerRelease)};
    sh.env.set("HOME", (dir.path() / "home").native());
    return core::git::run_with_deadline(sh, std::move(input), std::chrono::seconds(30));
  };
  const std::string folder = (dir.path() / "servers").native();
  EXPECT_EQ(run("configured", folder, digest, "probe", "").exit_code, 21);
  EXPECT_EQ(run("configured", folder, std::string(64, '0'), "upload", bundle).exit_code, 22);
  EXPECT_EQ(run("configured", folder, digest, "upload", bundle.substr(1)).exit_code, 22);
  EXPECT_FALSE(fs::exists(fs::path(folder) / key / "vesk-server"));
  auto done = run("configured", folder, digest, "upload", bundle);
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(read_installed_path(done.out).kind, InstallKind::Installed);
  EXPECT_EQ(run("configured", folder, digest, "probe", "").exit_code, 0);
  // A copy with other bytes is not the build of this key.
  const fs::path target = fs::path(folder) / key / "vesk-server";
  write_file(target, "#!/bin/sh\necho vesk-server " + std::string(rpc::kServerRelease) + "\n");
  EXPECT_EQ(run("configured", folder, digest, "probe", "").exit_code, 21);
  EXPECT_EQ(run("configured", folder, digest, "upload", bundle).exit_code, 0);
  // Nothing but the installed copy is left in the folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::path(folder) / key))
    ++entries;
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(run("elsewhere", folder, digest, "probe", "").exit_code, 20);
}

TEST(ServerInstall, PlatformAndPathReading) {
  EXPECT_EQ(server_target_for(" Linux x86_64\n"), "x86_64-unknown-linux-musl");
  EXPECT_EQ(server_target_for("Linux aarch64"), "aarch64-unknown-linux-musl");
  EXPECT_EQ(server_target_for("Linux arm64\n"), "aarch64-unknown-linux-musl");
  // Unicode white space around the answer is trimmed too (here NO-BREAK SPACE and NEL).
  EXPECT_EQ(server_target_for("\xc2\xa0Linux x86_64\xc2\x85"), "x86_64-unknown-linux-musl");
  EXPECT_EQ(server_target_for("Linux armv7l"), std::nullopt);
  EXPECT_EQ(server_target_for("linux x86_64"), std::nullopt);

  const std::string quiet =
      "Vesk Server returned an invalid path. Check that the SSH login shell is quiet.";
  struct Case {
    std::string output;
    InstallKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"/home/me/.vesk-server/k/vesk-server\n\n", InstallKind::Installed,
       "/home/me/.vesk-server/k/vesk-server"},
      {"/home/me/.vesk-server/k/vesk-server\r\n", InstallKind::Failed, quiet},
      {"hello\n/home/me/vesk-server\n", InstallKind::Failed, quiet},
      {"relative/vesk-server\n", InstallKind::Failed, quiet},
      {"/home/me/vesk-server-old\n", InstallKind::Failed, quiet},
      {"/home/\xc2\x85/vesk-server\n", InstallKind::Failed, quiet},
      {"/home/\xff/vesk-server\n", InstallKind::Failed, "Vesk Server returned an invalid path."},
  };
  for (const auto& c : cases) {
    auto outcome = read_installed_path(c.output);
    EXPECT_EQ(outcome.kind, c.kind) << c.output;
    EXPECT_EQ(outcome.text, c.text) << c.output;
  }
}

}  // namespace
}  // namespace vesk::desktop::remote
