// Runs the built vesk_ide in tests, with its arguments, environment changes and standard input,
// and collects its exit code and both output streams.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace vesk::desktop::app::ide_runs {

namespace fs = std::filesystem;

struct IdeOutcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `program` (vesk_ide or a copy of it) with the arguments (any bytes), the environment
// changes (an empty optional unsets the variable) and the given standard input. A desktop start
// serves until it is stopped: with `stop_when`, the child gets SIGTERM once that file exists.
inline IdeOutcome run_program(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::optional<std::string>>& env,
                const std::string& input = "", const std::optional<fs::path>& stop_when = std::nullopt) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> env_text;
  for (const auto& [name, value] : merged) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Standard input is written on its own thread: a mode may stop reading before the end.
  std::thread feeder([fd = in[1], &input] {
    std::string_view rest = input;
    while (!rest.empty()) {
      const ssize_t n = write(fd, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    close(fd);
  });

  IdeOutcome outcome;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_streams = 2;
  bool stopped = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (open_streams > 0 && std::chrono::steady_clock::now() < deadline) {
    if (stop_when && !stopped && fs::exists(*stop_when)) {
      kill(pid, SIGTERM);
      stopped = true;
    }
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      } else {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      }
    }
  }
  // A run that outlived its deadline is ended, so that the test fails instead of hanging.
  if (open_streams > 0) {
    ADD_FAILURE() << "the program did not end in time";
    kill(pid, SIGKILL);
  }
  for (const pollfd& left : fds) {
    if (left.fd >= 0) close(left.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  feeder.join();
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// Runs the built vesk_ide as run_program does.
inline IdeOutcome run_ide(const std::vector<std::string>& args,
                const std::map<std::string, std::optional<std::string>>& env,
                const std::string& input = "", const std::optional<fs::path>& stop_when = std::nullopt) {
  return run_program(VESK_IDE_PATH, args, env, input, stop_when);
}

}  // namespace vesk::desktop::app::ide_runs
