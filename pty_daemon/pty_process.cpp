#include "pty_daemon/pty_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/files/text.hpp"
#include "pty_daemon/error.hpp"

extern char** environ;

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace vesk::pty_daemon {
namespace {

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file to execute: a name with a slash as it is (relative names are taken from the working
// folder after the change into it); otherwise the first match on the command's PATH.
std::optional<std::string> resolve_program(const SessionCommand& command) {
  if (command.program.find('/') != std::string::npos) return command.program;
  const std::string* path = command.env_value("PATH");
  const std::string search = path ? *path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = search.find(':', start);
    std::string dir = search.substr(start, end == std::string::npos ? end : end - start);
    if (dir.empty()) dir = ".";
    if (dir.front() != '/') dir = command.cwd + "/" + dir;
    const std::string candidate = dir + "/" + command.program;
    if (is_executable_file(candidate)) return candidate;
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

[[noreturn]] void child_fail(int report_fd, int err) {
  (void)!::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

SessionCommand SessionCommand::with_current_environment() {
  SessionCommand command;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    command.set_env(entry.substr(0, eq), std::string(entry.substr(eq + 1)));
  }
  return command;
}

void SessionCommand::set_env(std::string_view name, std::string value) {
  for (auto& [key, val] : env) {
    if (key == name) {
      val = std::move(value);
      return;
    }
  }
  env.emplace_back(std::string(name), std::move(value));
}

void SessionCommand::remove_env(std::string_view name) {
  std::erase_if(env, [&](const auto& kv) { return kv.first == name; });
}

const std::string* SessionCommand::env_value(std::string_view name) const {
  for (const auto& [key, val] : env) {
    if (key == name) return &val;
  }
  return nullptr;
}

PtyPair open_pty(uint16_t cols, uint16_t rows) {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.valid()) throw os_error("could not open a pseudo-terminal", errno);
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    throw os_error("could not open a pseudo-terminal", errno);
  }
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) {
    throw os_error("could not open a pseudo-terminal", errno);
  }
  Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.valid()) throw os_error("could not open " + std::string(name), errno);
  resize_pty(master.get(), cols, rows);
  return PtyPair{std::move(master), std::move(slave)};
}

pid_t start_on_pty(const SessionCommand& command, Fd slave) {
  // The system reads the program, each argument, the folder and each variable as C strings: one
  // with a NUL would start a command cut short, so none is started.
  if (core::files::has_nul(command.program) || core::files::has_nul(command.cwd) ||
      std::any_of(command.args.begin(), command.args.end(),
                  [](const std::string& arg) { return core::files::has_nul(arg); }) ||
      std::any_of(command.env.begin(), command.env.end(), [](const auto& entry) {
        return core::files::has_nul(entry.first) || core::files::has_nul(entry.second);
      })) {
    throw os_error("could not start " + command.program, EINVAL);
  }
  const std::optional<std::string> program = resolve_program(command);
  if (!program) {
    throw os_error("could not start " + command.program, ENOENT);
  }
  // Everything the child needs is built before the fork: after it, only system calls.
  std::vector<std::string> env_entries;
  env_entries.reserve(command.env.size());
  for (const auto& [key, val] : command.env) env_entries.push_back(key + "=" + val);
  std::vector<char*> envp;
  for (auto& e : env_entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings;
  arg_strings.push_back(command.program);
  arg_strings.insert(arg_strings.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* cwd = command.cwd.c_str();
  const char* file = program->c_str();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw os_error("could not start " + command.program, errno);
  Fd report_read(report[0]), report_write(report[1]);

  const pid_t pid = ::fork();
  if (pid < 0) throw os_error("could not start " + command.program, errno);
  if (pid == 0) {
    const int fd = slave.get();
    const int out = report_write.get();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    if (::setsid() < 0) child_fail(out, errno);
    if (::ioctl(fd, TIOCSCTTY, 0) != 0) child_fail(out, errno);
    for (int target = 0; target < 3; ++target) {
      if (::dup2(fd, target) < 0) child_fail(out, errno);
    }
    // Descriptors that some library opened without close-on-exec do not reach the program.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    if (::chdir(cwd) != 0) child_fail(out, errno);
    ::execve(file, argv.data(), envp.data());
    child_fail(out, errno);
  }
  slave.reset();
  report_write.reset();
  expect_exec(report_read, pid, command.program);
  return pid;
}

PtyChild spawn_pty_child(const SessionCommand& command, uint16_t cols, uint16_t rows) {
  PtyPair pty = open_pty(cols, rows);
  const pid_t pid = start_on_pty(command, std::move(pty.slave));
  return PtyChild{std::move(pty.master), pid};
}

void expect_exec(const Fd& report_read, pid_t pid, const std::string& what) {
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report_read.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    throw os_error("could not start " + what, child_errno);
  }
}

void resize_pty(int master, uint16_t cols, uint16_t rows) {
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  if (::ioctl(master, TIOCSWINSZ, &ws) != 0) throw os_error("could not resize the terminal", errno);
}

std::optional<pid_t> terminal_foreground_group(int master) {
  const pid_t group = ::tcgetpgrp(master);
  if (group <= 0) return std::nullopt;
  return group;
}

void request_redraw(int master) {
  if (const auto group = terminal_foreground_group(master)) ::kill(-*group, SIGWINCH);
}

}  // namespace vesk::pty_daemon
