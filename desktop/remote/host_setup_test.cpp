// Host setup through a real sshd on 127.0.0.1, whose logins find fake git and gh first on PATH.
// Only checks run on the machine itself, and installs where every tool is ready already, so no
// package manager ever runs; the installing paths are the bwrap tests' (host_setup_script_test).
#include "desktop/remote/host_setup.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/git/child_process.hpp"
#include "desktop/remote/host_setup_report.hpp"
#include "desktop/remote/host_setup_script.hpp"
#include "desktop/remote/ssh_failure.hpp"
#include "testing/loopback_sshd.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::remote {
namespace {

namespace fs = std::filesystem;
using Package = HostSetupPackage;
using vesk::testing::failure_text;
using vesk::testing::write_file;

void write_program(const fs::path& path, const std::string& text) {
  write_file(path, "#!/bin/sh\n" + text);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

class SetupOverSsh : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin());
    write_program(bin() / "git", "echo 'git version 2.43.0'\n");
    write_program(bin() / "gh", "exit 0\n");
    write_file(dir_ / "empty_known_hosts", "");
    vesk::testing::LoopbackSshdOptions options;
    options.login_environment = {{"HOME", dir_.path().native()}, {"PATH", login_path()}};
    options.client_host_blocks =
        "Host stranger\n  UserKnownHostsFile " + (dir_ / "empty_known_hosts").native() + "\n";
    std::string why;
    sshd_ = vesk::testing::LoopbackSshd::start(&why, options);
    if (!sshd_) GTEST_SKIP() << why;
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", vesk::testing::path_with_first(sshd_->wrapper_dir()).c_str(), 1);
  }
  void TearDown() override {
    if (!old_path_.empty()) ::setenv("PATH", old_path_.c_str(), 1);
  }

  fs::path bin() const { return dir_ / "bin"; }
  std::string login_path() const { return bin().native() + ":/usr/bin:/bin"; }

  // The script's report when this machine runs it itself with the logins' PATH.
  HostSetupReport local_report() {
    core::git::ChildCommand child{
        .program = "sh", .args = {"-s", "--", "check"}, .input = std::string(host_setup_script())};
    child.env.set("PATH", login_path());
    const core::git::ChildOutcome outcome = core::git::run_child(child, std::chrono::seconds(30));
    return parse_host_setup_report(outcome.out).value();
  }

  vesk::testing::TempDir dir_;
  std::unique_ptr<vesk::testing::LoopbackSshd> sshd_;
  std::string old_path_;
};

TEST_F(SetupOverSsh, TheCheckOverSshReportsWhatTheHostFinds) {
  write_program(bin() / "git", "echo 'git version 2.24.0'\n");
  fs::remove(bin() / "gh");
  const HostSetupReport report = check_host_setup("box");
  EXPECT_EQ(report.git, RequirementState::Outdated);
  EXPECT_EQ(report.result, HostSetupResult::Checked);
  EXPECT_EQ(report, local_report());
}

TEST_F(SetupOverSsh, InstallingReadyToolsInstallsNothing) {
  ASSERT_EQ(local_report().git, RequirementState::Ready);  // so no package manager can run
  ASSERT_EQ(local_report().gh, RequirementState::Ready);
  const HostSetupReport report = install_host_tools("box", {Package::Gh, Package::Git});
  EXPECT_EQ(report.result, HostSetupResult::Checked);
  EXPECT_EQ(report.git, RequirementState::Ready);

  // The package list and the one turn are checked before ssh runs.
  for (const std::vector<Package>& list : std::vector<std::vector<Package>>{
           {}, {Package::Git, Package::Git}, {Package::Git, Package::Gh, Package::Git}}) {
    EXPECT_EQ(failure_text<SshFailure>([&] { install_host_tools("box", list); }), kChooseToolsText);
    EXPECT_EQ(failure_text<SshFailure>([&] { open_host_setup_terminal("box", list); }),
              kChooseToolsText);
  }
  {
    std::optional<HostInstallGuard> held = HostInstallGuard::take();
    ASSERT_TRUE(held);
    EXPECT_FALSE(HostInstallGuard::take());
    EXPECT_EQ(failure_text<SshFailure>([&] { install_host_tools("box", {Package::Git}); }),
              kInstallRunningText);
  }
  EXPECT_EQ(install_host_tools("box", {Package::Git}).result, HostSetupResult::Checked);
}

TEST_F(SetupOverSsh, FailedRunsSayWhy) {
  EXPECT_EQ(failure_text<SshFailure>([] { check_host_setup("stranger"); }),
            "The SSH host key isn't trusted. Verify its fingerprint and connect once in your "
            "terminal before testing here");
  EXPECT_EQ(failure_text<SshFailure>([] { check_host_setup("-oProxyCommand=x"); }),
            "Enter a plain SSH host alias (letters, digits, dots, underscores or hyphens)");
  // A login whose sh answers no report.
  write_program(bin() / "sh", "cat >/dev/null; echo 'VESK_HOST_SETUP_V3 ready'\n");
  EXPECT_EQ(failure_text<SshFailure>([] { check_host_setup("box"); }),
            "The SSH host did not return a valid setup report.");
  fs::remove(bin() / "sh");
  ::setenv("PATH", dir_.path().c_str(), 1);  // no ssh to start
  EXPECT_EQ(failure_text<SshFailure>([] { check_host_setup("box"); }),
            "Host setup could not finish. Check again before retrying.");
}

TEST_F(SetupOverSsh, TheInteractiveInstallRunsTheQuotedScriptInATerminal) {
  auto [program, args] = open_host_setup_terminal("box", {Package::Gh, Package::Git});
  EXPECT_EQ(fs::path(program).filename(), "ssh");
  ASSERT_GE(args.size(), 8u);
  const std::vector<std::string> tail(args.end() - 8, args.end() - 1);
  EXPECT_EQ(tail, (std::vector<std::string>{"-o", "ClearAllForwardings=yes", "-tt", "-e", "none",
                                            "--", "box"}));
  EXPECT_TRUE(args.back().starts_with("exec sh -c '# "));
  EXPECT_TRUE(args.back().ends_with("' vesk-setup install_interactive gh git"));

  // Every tool is ready: the terminal ends with status 0 and shows no report line.
  std::vector<char*> argv = {program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (;;) {
    pollfd p{.fd = master, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, 30000) <= 0) break;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    ::poll(nullptr, 0, 10);
  }
  if (ended != pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << seen;
  EXPECT_EQ(seen.find("VESK_HOST_SETUP_V3"), std::string::npos) << seen;
}

}  // namespace
}  // namespace vesk::desktop::remote
