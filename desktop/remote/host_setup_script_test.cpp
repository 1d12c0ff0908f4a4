// The setup script run by a real sh inside bwrap, on a fake host: its own /etc/os-release,
// /run, /usr/bin with fake apt-get and sudo, and fake git and gh first on PATH. No real
// package manager runs.
#include "desktop/remote/host_setup_script.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/git/child_process.hpp"
#include "desktop/remote/host_setup_report.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

namespace fs = std::filesystem;
using vesk::testing::read_file;
using vesk::testing::write_file;

void write_program(const fs::path& path, const std::string& text) {
  write_file(path, text);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// Installs by writing the tool's fake into /tmp/fake/bin; says something on standard output that
// must not reach the script's own output in unattended mode.
constexpr std::string_view kFakeApt = R"sh(#!/bin/sh
echo "apt-get $* uid=$(id -u)" >> /tmp/fake/log/calls
echo "Reading package lists..."
[ -e /tmp/fake/log/apt-fails ] && exit 100
case " $* " in
  *" install "*)
    for p; do
      case $p in
        git) printf '#!/bin/sh\necho "git version 2.43.0"\n' > /tmp/fake/bin/git; chmod +x /tmp/fake/bin/git ;;
        gh) printf '#!/bin/sh\n' > /tmp/fake/bin/gh; chmod +x /tmp/fake/bin/gh ;;
      esac
    done ;;
esac
exit 0
)sh";

// Without a password ("nopassword") or asking for "secret" on the terminal ("password"), once
// per run like sudo's own time stamp.
constexpr std::string_view kFakeSudo = R"sh(#!/bin/sh
echo "sudo $*" >> /tmp/fake/log/calls
kind=$(cat /tmp/fake/log/sudo-kind)
if [ "$1" = -n ]; then
  shift
  [ "$kind" = nopassword ] || { echo "sudo: a password is required" >&2; exit 1; }
  [ "$1" = -- ] && shift
  [ "$1" = /usr/bin/true ] && exit 0
  exec "$@"
fi
[ "$1" = -- ] && shift
if [ "$kind" = password ] && [ ! -e /tmp/fake/log/sudo-ok ]; then
  printf '[sudo] password for dev: ' > /dev/tty
  read -r answer < /dev/tty
  [ "$answer" = secret ] || { echo "Sorry, try again." > /dev/tty; exit 1; }
  : > /tmp/fake/log/sudo-ok
fi
exec "$@"
)sh";

struct FakeHost {
  std::optional<std::string> os_release = "PRETTY_NAME=\"Debian\"\nID=debian\n";
  bool ostree = false;
  std::optional<std::string> git = "git version 2.25.1";  // first line; none: no git
  bool git_fails = false;
  bool gh = true;
  std::optional<std::string> sudo = "nopassword";  // none: no /usr/bin/sudo
  bool root = false;
  bool apt = true;
  bool apt_fails = false;
};

class SetupScript : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool sandbox_runs = [] {
      core::git::ChildCommand probe{.program = "bwrap",
                                 .args = {"--unshare-user", "--ro-bind", "/", "/", "true"}};
      try {
        return core::git::run_child(probe, std::chrono::seconds(30)).exit_code == 0;
      } catch (const std::exception&) {
        return false;
      }
    }();
    if (!sandbox_runs) GTEST_SKIP() << "bwrap cannot make a user namespace here";
  }

  // The bwrap command line that runs `command` (after "sh") on the fake host.
  std::vector<std::string> sandbox(const FakeHost& host, const std::vector<std::string>& command) {
    const fs::path root = dir_.path();
    fs::create_directories(root / "fake" / "bin");
    fs::create_directories(root / "fake" / "log");
    if (host.git) {
      write_program(root / "fake/bin/git",
                    host.git_fails ? "#!/bin/sh\nexit 1\n"
                                   : "#!/bin/sh\necho '" + *host.git + "'\necho 'second 9.9'\n");
    }
    if (host.gh) write_program(root / "fake/bin/gh", "#!/bin/sh\n");
    if (host.sudo) write_file(root / "fake/log/sudo-kind", *host.sudo + "\n");
    if (host.apt_fails) write_file(root / "fake/log/apt-fails", "");
    write_program(root / "apt-get", std::string(kFakeApt));
    write_program(root / "sudo", std::string(kFakeSudo));
    write_file(root / "os-release", host.os_release.value_or(""));
    write_file(root / "empty", "");

    const std::string uid = host.root ? "0" : "1000";
    std::vector<std::string> args = {
        "--unshare-user", "--uid",     uid,       "--gid",      uid,
        "--ro-bind",      "/",         "/",       "--dev-bind", "/dev",
        "/dev",           "--proc",    "/proc",   "--tmpfs",    "/usr/bin",
        "--tmpfs",        "/usr/sbin", "--tmpfs", "/etc",       "--tmpfs",
        "/run",           "--tmpfs",   "/tmp",    "--bind",     (root / "fake").string(),
        "/tmp/fake"};
    for (const char* tool : {"dash", "sed", "id", "env", "true", "cat", "chmod"}) {
      const std::string path = std::string("/usr/bin/") + tool;
      args.insert(args.end(), {"--ro-bind", path, path});
    }
    args.insert(args.end(), {"--ro-bind", "/usr/bin/dash", "/usr/bin/sh"});
    if (host.os_release)
      args.insert(args.end(), {"--ro-bind", (root / "os-release").string(), "/etc/os-release"});
    if (host.ostree)
      args.insert(args.end(), {"--ro-bind", (root / "empty").string(), "/run/ostree-booted"});
    if (host.apt)
      args.insert(args.end(), {"--ro-bind", (root / "apt-get").string(), "/usr/bin/apt-get"});
    if (host.sudo)
      args.insert(args.end(), {"--ro-bind", (root / "sudo").string(), "/usr/bin/sudo"});
    args.insert(args.end(), {"--clearenv", "--setenv", "PATH", "/tmp/fake/bin:/usr/bin", "--setenv",
                             "HOME", "/tmp", "sh"});
    args.insert(args.end(), command.begin(), command.end());
    return args;
  }

  // Runs the script fed on standard input, as the unattended check and install do.
  core::git::ChildOutcome run(const FakeHost& host, const std::vector<std::string>& words) {
    std::vector<std::string> command = {"-s", "--"};
    command.insert(command.end(), words.begin(), words.end());
    core::git::ChildCommand child{.program = "bwrap",
                               .args = sandbox(host, command),
                               .input = std::string(host_setup_script())};
    return core::git::run_child(child, std::chrono::seconds(30));
  }

  // The package manager's and sudo's calls, one a line.
  std::string calls() {
    const fs::path log = dir_ / "fake/log/calls";
    return fs::exists(log) ? read_file(log) : "";
  }

  vesk::testing::TempDir dir_;
};

std::string report(const std::string& words) {
  return "\nVESK_HOST_SETUP_V3 " + words + "\n";
}

TEST_F(SetupScript, TheCheckReportsToolsManagerAndPrivilege) {
  struct Case {
    std::string name;
    FakeHost host;
    std::string words;
  };
  auto with = [](auto change) {
    FakeHost host;
    change(host);
    return host;
  };
  const Case cases[] = {
      {"all there", FakeHost{}, "ready ready apt sudo checked"},
      {"git 2.24", with([](FakeHost& h) { h.git = "git version 2.24.3 (Apple Git-128)"; }),
       "outdated ready apt sudo checked"},
      {"git 3.0", with([](FakeHost& h) { h.git = "git version 3.0"; }),
       "ready ready apt sudo checked"},
      {"git 1.99", with([](FakeHost& h) { h.git = "git version 1.99.9"; }),
       "outdated ready apt sudo checked"},
      {"no version",
       with([](FakeHost& h) { h.git = "git version unknown; $(touch /tmp/fake/log/ran)"; }),
       "unavailable ready apt sudo checked"},
      {"four digits", with([](FakeHost& h) { h.git = "git 1000.1"; }),
       "unavailable ready apt sudo checked"},
      {"git fails", with([](FakeHost& h) { h.git_fails = true; }),
       "unavailable ready apt sudo checked"},
      {"no tools", with([](FakeHost& h) {
         h.git.reset();
         h.gh = false;
       }),
       "missing missing apt sudo checked"},
      {"no os-release", with([](FakeHost& h) { h.os_release.reset(); }),
       "ready ready none manual checked"},
      {"ostree", with([](FakeHost& h) { h.ostree = true; }), "ready ready none manual checked"},
      {"quoted id", with([](FakeHost& h) { h.os_release = "ID=\"ubuntu\"\n"; }),
       "ready ready apt sudo checked"},
      {"like debian",
       with([](FakeHost& h) { h.os_release = "ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n"; }),
       "ready ready apt sudo checked"},
      {"not a whole word", with([](FakeHost& h) { h.os_release = "ID=debianish\nNAME=debian\n"; }),
       "ready ready none manual checked"},
      {"fedora without dnf",
       with([](FakeHost& h) { h.os_release = "ID=rocky\nID_LIKE=\"rhel centos fedora\"\n"; }),
       "ready ready none manual checked"},
      {"no apt-get", with([](FakeHost& h) { h.apt = false; }), "ready ready none manual checked"},
      {"root", with([](FakeHost& h) {
         h.root = true;
         h.sudo.reset();
       }),
       "ready ready apt root checked"},
      {"sudo asks", with([](FakeHost& h) { h.sudo = "password"; }),
       "ready ready apt sudo_prompt checked"},
      {"no sudo", with([](FakeHost& h) { h.sudo.reset(); }), "ready ready apt manual checked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "fake");
    const core::git::ChildOutcome outcome = run(c.host, {"check"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, report(c.words));
    EXPECT_TRUE(parse_host_setup_report(outcome.out).has_value());
    EXPECT_FALSE(fs::exists(dir_ / "fake/log/ran"));
    EXPECT_EQ(calls().find("apt-get"), std::string::npos);
  }
}

const std::string kUpdateArgs =
    "-o Acquire::Retries=1 -o Acquire::http::Timeout=20 -o Acquire::https::Timeout=20 "
    "-o APT::Update::Error-Mode=any update";
const std::string kInstallArgs =
    "-o DPkg::Lock::Timeout=15 -o Acquire::Retries=1 -o Acquire::http::Timeout=20 "
    "-o Acquire::https::Timeout=20 --no-install-recommends -y install";
const std::string kAptGet = "/usr/bin/env DEBIAN_FRONTEND=noninteractive /usr/bin/apt-get ";

TEST_F(SetupScript, AnUnattendedInstallTakesOnlyMissingOrOutdatedTools) {
  FakeHost host;
  host.git = "git version 2.24.1";
  host.gh = false;
  core::git::ChildOutcome outcome = run(host, {"install", "gh", "git"});
  EXPECT_EQ(outcome.out, report("ready ready apt sudo installed"));  // inspected again
  EXPECT_EQ(calls(),
            "sudo -n /usr/bin/true\n"
            "sudo -n -- " +
                kAptGet + kUpdateArgs +
                "\n"
                "apt-get " +
                kUpdateArgs +
                " uid=1000\n"
                "sudo -n -- " +
                kAptGet + kInstallArgs +
                " gh git\n"
                "apt-get " +
                kInstallArgs + " gh git uid=1000\n");

  // Both are ready now: nothing runs but the sudo probe.
  fs::remove(dir_ / "fake/log/calls");
  host.git = "git version 2.43.0";
  host.gh = true;
  outcome = run(host, {"install", "git", "gh"});
  EXPECT_EQ(outcome.out, report("ready ready apt sudo checked"));
  EXPECT_EQ(calls(), "sudo -n /usr/bin/true\n");
}

TEST_F(SetupScript, InstallOutcomes) {
  struct Case {
    std::string name;
    FakeHost host;
    std::vector<std::string> words;
    std::string out;
    bool apt_ran;
  };
  FakeHost missing_git;
  missing_git.git.reset();
  FakeHost asks = missing_git;
  asks.sudo = "password";
  FakeHost failing = missing_git;
  failing.apt_fails = true;
  FakeHost root = missing_git;
  root.root = true;
  FakeHost unavailable;
  unavailable.git_fails = true;
  FakeHost no_manager = missing_git;
  no_manager.os_release.reset();
  const Case cases[] = {
      {"sudo asks",
       asks,
       {"install", "git"},
       report("missing ready apt sudo_prompt manual_required"),
       false},
      {"no manager",
       no_manager,
       {"install", "git"},
       report("missing ready none manual manual_required"),
       false},
      {"install fails",
       failing,
       {"install", "git"},
       report("missing ready apt sudo install_failed"),
       true},
      {"root", root, {"install", "git"}, report("ready ready apt root installed"), true},
      {"unavailable left alone",
       unavailable,
       {"install", "git"},
       report("unavailable ready apt sudo checked"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "fake");
    const core::git::ChildOutcome outcome = run(c.host, c.words);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(calls().find("apt-get") != std::string::npos, c.apt_ran) << calls();
  }
  // As root the package manager runs without sudo.
  fs::remove_all(dir_.path() / "fake");
  run(root, {"install", "git"});
  EXPECT_EQ(calls().find("sudo"), std::string::npos) << calls();
  EXPECT_NE(calls().find(" install git uid=0\n"), std::string::npos) << calls();
}

TEST_F(SetupScript, UnknownModesAndPackagesEndWithStatusTwoBeforeInstalling) {
  FakeHost host;
  host.git.reset();
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"install", "git", "docker"}, {"upgrade"}, {}}) {
    const core::git::ChildOutcome outcome = run(host, words);
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_EQ(calls().find("apt-get"), std::string::npos);
}

// Reads the terminal until `until` shows up in all that was read, or the terminal closes.
std::string read_terminal(int fd, std::string& seen, std::string_view until) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!until.empty() && seen.find(until) != std::string::npos) break;
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
  return seen;
}

TEST_F(SetupScript, TheInteractiveInstallLetsSudoAskOnTheTerminal) {
  FakeHost host;
  host.git.reset();
  host.sudo = "password";
  const std::vector<std::string> args = sandbox(
      host, {"-c", std::string(host_setup_script()), "vesk-setup", "install_interactive", "git"});
  std::vector<char*> argv = {const_cast<char*>("bwrap")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execvp("bwrap", argv.data());
    ::_exit(127);
  }
  std::string seen;
  read_terminal(master, seen, "password for dev: ");
  ASSERT_NE(seen.find("Preparing the host with apt. If sudo asks, type the host account password."),
            std::string::npos)
      << seen;
  ASSERT_NE(seen.find("[sudo] password for dev: "), std::string::npos) << seen;
  ASSERT_EQ(::write(master, "secret\n", 7), 7);
  read_terminal(master, seen, "");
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
    ADD_FAILURE() << "the install did not end: " << seen;
  }
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << seen;
  EXPECT_EQ(seen.find("VESK_HOST_SETUP_V3"), std::string::npos);
  EXPECT_NE(seen.find("Reading package lists..."), std::string::npos);  // output stays visible
  EXPECT_NE(calls().find("sudo -- " + kAptGet + kInstallArgs + " git\n"), std::string::npos)
      << calls();
  EXPECT_TRUE(fs::exists(dir_ / "fake/bin/git"));

  // A failing install ends the terminal with status 1.
  host.git = "git version 2.20.0";
  host.apt_fails = true;
  host.sudo = "nopassword";
  fs::remove_all(dir_.path() / "fake");
  core::git::ChildCommand child{.program = "bwrap",
                             .args = sandbox(host, {"-c", std::string(host_setup_script()),
                                                    "vesk-setup", "install_interactive", "git"})};
  EXPECT_EQ(core::git::run_child(child, std::chrono::seconds(30)).exit_code, 1);
}

}  // namespace
}  // namespace vesk::desktop::remote
