#include "desktop/links/system_opener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vesk::desktop::links {
namespace {

constexpr const char* kOpener = "xdg-open";

// The opener's full path from PATH, found before forking (the child may only make async-signal-safe
// calls). Empty when it is nowhere on PATH.
std::string find_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(program);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

[[noreturn]] void fail(int error) {
  throw std::system_error(error, std::system_category());
}

// The opener's exit codes as xdg-open documents them.
class OpenerCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "xdg-open"; }
  std::string message(int code) const override {
    switch (code) {
      case 1:
        return "xdg-open refused its arguments";
      case 2:
        return "xdg-open could not find the file";
      case 3:
        return "no application is set up to open it";
      case 4:
        return "the application could not open it";
      default:
        return "xdg-open failed with exit code " + std::to_string(code);
    }
  }
};

const OpenerCategory& opener_category() {
  static const OpenerCategory category;
  return category;
}

// What the watcher reports through the pipe: an exec that failed, or the opener's exit.
struct Report {
  int exec_error = 0;
  int exit_code = 0;
};

// How long the opener's verdict is waited for; an opener still running then has handed the
// target to an application (which may run in its place for as long as it likes).
constexpr std::chrono::milliseconds kVerdictWait{3000};

// Readable once the waits are stopped (never read, so it stays readable); -1 if it could not be
// made, when a wait runs its full time.
int stop_event() {
  static const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return event;
}

// In a forked child, before it forks the watcher: the watcher lives as long as the opener (which
// may become the browser), so it keeps none of this program's descriptors (its locks, databases,
// log and listening sockets), only the report pipe's end, which this answers, and /dev/null as
// its standard streams. Only async-signal-safe calls.
int keep_only_report(int report) {
  if (report <= STDERR_FILENO) {
    const int moved = ::fcntl(report, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved >= 0) report = moved;
  }
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = STDIN_FILENO; null_fd >= 0 && fd <= STDERR_FILENO; ++fd) {
    if (fd != report) ::dup2(null_fd, fd);
  }
  const unsigned first = STDERR_FILENO + 1;
  const unsigned kept = static_cast<unsigned>(report);
  if (kept > first) ::close_range(first, kept - 1, 0);
  ::close_range(std::max(first, kept + 1), ~0U, 0);
  return report;
}

}  // namespace

void open_with_system(const std::string& target) {
  const std::string program = find_on_path(kOpener);
  if (program.empty()) fail(ENOENT);
  std::vector<char*> argv = {const_cast<char*>(kOpener), const_cast<char*>(target.c_str()),
                             nullptr};
  // A watcher reports a failed exec or the opener's exit through this pipe.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) fail(errno);
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    fail(error);
  }
  if (child == 0) {
    // Intermediate child: start the watcher in a new session and leave at once, so that the
    // watcher and the opener are adopted by init and this process never has to reap them.
    ::setsid();
    const int out = keep_only_report(report[1]);
    const pid_t watcher = ::fork();
    if (watcher == 0) {
      Report sent;
      const pid_t opener = ::fork();
      if (opener == 0) {
        // The report pipe closes at exec, so that the opener and the browser it may start get
        // nothing but /dev/null on their standard streams.
        ::close_range(3U, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(program.c_str(), argv.data(), environ);
        sent.exec_error = errno;
        (void)!::write(out, &sent, sizeof sent);
        ::_exit(127);
      }
      if (opener < 0) {
        sent.exec_error = errno;
        (void)!::write(out, &sent, sizeof sent);
        ::_exit(0);
      }
      int status = 0;
      while (::waitpid(opener, &status, 0) < 0 && errno == EINTR) {
      }
      // A failed exec has reported already; the reader takes the first report only.
      sent.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      (void)!::write(out, &sent, sizeof sent);
      ::_exit(0);
    }
    if (watcher < 0) {
      Report sent;
      sent.exec_error = errno;
      (void)!::write(out, &sent, sizeof sent);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  Report got;
  ssize_t n = 0;
  pollfd entries[] = {{report[0], POLLIN, 0}, {stop_event(), POLLIN, 0}};
  const auto until = std::chrono::steady_clock::now() + kVerdictWait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const int ready = ::poll(entries, 2, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // still running: the target was handed on
    if ((entries[0].revents & (POLLIN | POLLHUP)) == 0) break;  // the waits were stopped
    n = ::read(report[0], &got, sizeof got);
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(report[0]);
  if (n != static_cast<ssize_t>(sizeof got)) return;
  if (got.exec_error != 0) fail(got.exec_error);
  if (got.exit_code != 0) throw std::system_error(got.exit_code, opener_category());
}

void stop_opener_waits() {
  const std::uint64_t one = 1;
  if (stop_event() >= 0) (void)!::write(stop_event(), &one, sizeof one);
}

}  // namespace vesk::desktop::links
