#include "browser_host/chromium.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace vesk::browser_host {
namespace {

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_chromium() {
  if (const char* given = std::getenv("VESK_CHROMIUM"); given && *given) {
    if (is_executable_file(given)) return std::filesystem::path(given);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  size_t start = 0;
  while (start <= rest.size()) {
    const size_t end = std::min(rest.find(':', start), rest.size());
    const std::string folder = rest.substr(start, end - start);
    if (!folder.empty() && is_executable_file(std::filesystem::path(folder) / "chromium")) {
      return std::filesystem::path(folder) / "chromium";
    }
    start = end + 1;
  }
  return std::nullopt;
}

RunningChromium start_chromium(const std::filesystem::path& program,
                               const std::filesystem::path& profile) {
  // Chromium reads commands on its descriptor 3 and writes on 4.
  int commands[2];
  int answers[2];
  if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make the DevTools pipes: " +
                             std::string(std::strerror(errno)));
  }
  std::vector<std::string> args = {program.string(),
                                   "--headless",
                                   "--remote-debugging-pipe",
                                   "--user-data-dir=" + profile.string(),
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--mute-audio",
                                   "--password-store=basic",
                                   "--use-mock-keychain"};
  if (::geteuid() == 0) {
    args.push_back("--no-sandbox");
    std::fprintf(stderr,
                 "vesk-browser-host: running as root, where Chromium's sandbox cannot start: "
                 "Chromium runs without its sandbox\n");
  }
  args.push_back("about:blank");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t host = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("cannot start Chromium: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != host) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // Above 4 first, so that neither lands on the other's place.
    const int in = ::fcntl(commands[0], F_DUPFD, 10);
    const int out = ::fcntl(answers[1], F_DUPFD, 10);
    ::dup2(in, 3);
    ::dup2(out, 4);
    ::close(in);
    ::close(out);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  ::close(commands[0]);
  ::close(answers[1]);
  return {pid, commands[1], answers[0]};
}

}  // namespace vesk::browser_host
