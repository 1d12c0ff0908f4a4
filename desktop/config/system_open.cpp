#include "desktop/config/system_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

extern char** environ;

namespace vesk::desktop::config {
namespace {

// The first executable regular file named `program` in the folders of PATH.
std::string find_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + std::string(program);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    folders.remove_prefix(colon + 1);
  }
}

// Reads the errno that a failed exec reports through the pipe; 0 when exec succeeded.
int read_exec_error(int fd) {
  int error = 0;
  ssize_t n = 0;
  do {
    n = ::read(fd, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  return n == sizeof error ? error : 0;
}

}  // namespace

void open_with_default_app(const std::filesystem::path& path) {
  const std::string program = find_on_path("xdg-open");
  if (program.empty()) throw std::system_error(ENOENT, std::system_category());
  // Everything the children use is prepared here: after fork only async-signal-safe calls.
  std::string argument = path.native();
  char* argv[] = {const_cast<char*>("xdg-open"), argument.data(), nullptr};
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category());

  // A middle child starts the program and exits at once, so the program is not our child and
  // never waits as a zombie for us to collect it.
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw std::system_error(error, std::system_category());
  }
  if (middle == 0) {
    ::close(report[0]);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (null_fd == STDIN_FILENO) {
        ::fcntl(null_fd, F_SETFD, 0);
      } else if (null_fd >= 0) {
        ::dup2(null_fd, STDIN_FILENO);
      }
      ::execve(program.c_str(), argv, environ);
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    if (child < 0) {
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  const int error = read_exec_error(report[0]);
  ::close(report[0]);
  if (error != 0) throw std::system_error(error, std::system_category());
}

}  // namespace vesk::desktop::config
