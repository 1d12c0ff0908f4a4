#include "desktop/links/system_opener.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

}  // namespace

void open_with_system(const std::string& target) {
  const std::string program = find_on_path(kOpener);
  if (program.empty()) fail(ENOENT);
  std::vector<char*> argv = {const_cast<char*>(kOpener), const_cast<char*>(target.c_str()),
                             nullptr};
  // The grandchild reports a failed exec through this pipe; a successful exec closes it unread.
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
    // Intermediate child: start the opener in a new session and leave at once, so that the opener
    // is adopted by init and this process never has to reap it.
    ::setsid();
    const pid_t opener = ::fork();
    if (opener == 0) {
      const int null_fd = ::open("/dev/null", O_RDONLY);
      if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
      // The opener and the browser it may start keep none of this program's descriptors (its
      // page connections among them); the report pipe closes at exec as before.
      ::close_range(3U, ~0U, CLOSE_RANGE_CLOEXEC);
      ::execve(program.c_str(), argv.data(), environ);
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    if (opener < 0) {
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) fail(error);
}

}  // namespace vesk::desktop::links
