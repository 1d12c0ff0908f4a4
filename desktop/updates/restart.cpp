#include "desktop/updates/restart.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/git/child_environment.hpp"

namespace vesk::desktop::updates {
namespace {

std::mutex mutex;
std::optional<RestartRequest> pending;

}  // namespace

void request_restart(RestartRequest request) {
  {
    std::lock_guard lock(mutex);
    pending = std::move(request);
  }
  // The same path as a stop signal: the shell ends its loop and winds down in order.
  ::kill(::getpid(), SIGTERM);
}

std::optional<RestartRequest> take_restart_request() {
  std::lock_guard lock(mutex);
  std::optional<RestartRequest> out = std::move(pending);
  pending.reset();
  return out;
}

void exec_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::fflush(nullptr);
  const std::string path = program.string();
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The program starts as every child does, in the process-wide child environment.
  core::git::EnvironmentBlock env = core::git::EnvironmentBlock::inherit();
  core::git::apply_child_environment(env);
  ::execve(path.c_str(), argv.data(), env.envp());
  const std::string line = "vesk: could not restart " + path + ": " + std::strerror(errno) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace vesk::desktop::updates
