#include "desktop/orchestration/task_command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/fs/scratch_folder.hpp"
#include "core/git/child_descriptors.hpp"
#include "core/git/run_git.hpp"
#include "desktop/orchestration/orchestration_error.hpp"
#include "desktop/orchestration/terminal_text.hpp"

extern char** environ;

namespace vesk::desktop::orchestration {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr std::string_view kNoIsolation =
    "Worktree command isolation requires Linux and Bubblewrap on the computer running Vesk.";
constexpr std::string_view kTooLong = "the command ran over 300 seconds and was ended";

// Each character of an entry, as UTF-8; an ill-formed byte counts as printable.
bool has_control_character(std::string_view text) {
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && at + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[at + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// The git folders of the worktree (its own, then the common one), absolute.
std::vector<std::string> git_folders(const std::string& worktree) {
  std::vector<std::string> folders;
  try {
    const std::string out = core::git::run_git(core::git::GitCommand(worktree).add(
        {"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir"}));
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      if (end > start) folders.push_back(out.substr(start, end - start));
      start = end + 1;
    }
  } catch (const std::exception&) {
    // Not a git worktree: nothing more to protect.
  }
  return folders;
}

std::vector<std::string> bwrap_arguments(const std::string& worktree,
                                         const std::vector<std::string>& argv) {
  std::vector<std::string> args{"bwrap", "--unshare-all", "--die-with-parent", "--new-session",
                                "--clearenv"};
  for (const char* folder : {"/usr", "/etc", "/opt"}) {
    args.insert(args.end(), {"--ro-bind-try", folder, folder});
  }
  for (const char* folder : {"/bin", "/sbin", "/lib", "/lib32", "/lib64"}) {
    std::error_code error;
    if (fs::is_symlink(folder, error)) {
      args.insert(args.end(), {"--symlink", fs::read_symlink(folder, error).string(), folder});
    } else {
      args.insert(args.end(), {"--ro-bind-try", folder, folder});
    }
  }
  args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
  args.insert(args.end(), {"--bind", worktree, worktree});
  for (const std::string& folder : git_folders(worktree)) {
    args.insert(args.end(), {"--ro-bind", folder, folder});
  }
  args.insert(args.end(), {"--chdir", worktree, "--setenv", "PATH", "/usr/local/bin:/usr/bin:/bin",
                           "--setenv", "HOME", "/tmp", "--"});
  args.insert(args.end(), argv.begin(), argv.end());
  return args;
}

struct Captured {
  int exit_code = -1;
  bool timed_out = false;
  bool spawned = false;
  std::string out;
  std::string err;
};

milliseconds now() {
  return std::chrono::duration_cast<milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

// Spawns `args` in a process group of its own and reads both streams, keeping at most `cap`
// bytes of each, until both close; past `limit` the group is killed.
Captured run_capped(const std::vector<std::string>& args, milliseconds limit, size_t cap) {
  Captured captured;
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw std::system_error(errno, std::generic_category());
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  core::git::keep_only_standard_streams(actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return captured;
  }
  captured.spawned = true;
  const milliseconds deadline = now() + limit;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&captured.out, &captured.err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    const milliseconds left = deadline - now();
    if (left.count() <= 0) {
      captured.timed_out = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      const size_t room = cap > sinks[i]->size() ? cap - sinks[i]->size() : 0;
      sinks[i]->append(buffer, std::min(room, static_cast<size_t>(n)));
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Whatever the command left behind in its group goes with it.
  ::kill(-pid, SIGKILL);
  if (WIFEXITED(status)) captured.exit_code = WEXITSTATUS(status);
  return captured;
}

// Whether bwrap can make its namespaces on this computer; asked once.
bool bwrap_works() {
  static const bool works = [] {
    try {
      const Captured probe =
          run_capped({"bwrap", "--unshare-all", "--die-with-parent", "--new-session", "--ro-bind",
                      "/", "/", "--proc", "/proc", "--dev", "/dev", "--", "true"},
                     milliseconds(10000), 4096);
      return probe.spawned && probe.exit_code == 0;
    } catch (const std::exception&) {
      return false;
    }
  }();
  return works;
}

}  // namespace

std::optional<std::string> check_task_argv(const std::vector<std::string>& argv) {
  const bool ok = [&] {
    if (argv.empty() || argv.size() > 40) return false;
    if (argv.front().empty() || argv.front().starts_with('-')) return false;
    for (const std::string& entry : argv) {
      if (entry.size() > 4096 || has_control_character(entry)) return false;
    }
    return true;
  }();
  if (ok) return std::nullopt;
  return std::string(
      "Supply an executable and up to 39 literal arguments without control characters.");
}

TaskCommandResult run_isolated_command(const std::string& worktree,
                                       const std::vector<std::string>& argv,
                                       const IsolatedRunLimits& limits) {
  if (!bwrap_works()) throw OrchestrationError::host(kNoIsolation);
  Captured captured;
  try {
    captured = run_capped(bwrap_arguments(worktree, argv), limits.time, limits.stream_bytes);
  } catch (const std::system_error&) {
    throw OrchestrationError::host(kNoIsolation);
  }
  if (!captured.spawned) throw OrchestrationError::host(kNoIsolation);
  if (captured.timed_out) throw OrchestrationError::host(kTooLong);
  return TaskCommandResult{captured.exit_code, std::move(captured.out), std::move(captured.err)};
}

std::optional<std::string> worktree_isolation_error() {
  try {
    const core::fs::ScratchFolder folder("isolation-probe");
    if (run_isolated_command(folder.path().string(), {"/bin/true"}).exit_code == 0) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    // Any failure to run the probe means commands cannot be isolated.
  }
  return std::string(kNoIsolation);
}

}  // namespace vesk::desktop::orchestration
