// What an agent tool pays per hook event: `vesk_ide --agent-hook claude` with a 2 KB event on
// standard input and the session's environment, from spawn to exit, against a running vesk_ide
// (windowless): its own hub, and the session of a terminal running `claude` (a stand-in script
// that waits), so each event goes through the program's handler to that terminal's agent
// monitor. Events alternate between a tool call's end (working) and a permission request (needs
// you), and every one must show as a status change on the page's socket. The reference is
// /bin/true, spawned the same way (same input pipe, same output files, same environment) and
// interleaved run by run, so both see the same machine.
//
//   bench_hook_relay [runs]        (500 by default)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/hub_file.hpp"
#include "core/json/json.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace json = vesk::core::json;
namespace fs = std::filesystem;

// A Claude Code event of exactly 2048 bytes (PostToolUse or PermissionRequest).
std::string event_payload(std::string_view event) {
  const std::string head =
      R"({"session_id":"3f1c2a9e-bench","transcript_path":"/home/user/.claude/projects/p/t.jsonl",)"
      R"("cwd":"/home/user/src/project","hook_event_name":")" +
      std::string(event) +
      R"(","tool_name":"Bash",)"
      R"("tool_input":{"command":"git status --short"},"tool_response":{"stdout":")";
  const std::string tail = R"(","stderr":"","interrupted":false}})";
  std::string out;
  while (head.size() + out.size() + tail.size() < 2048) out += "M src/file.cpp\\n";
  out.resize(2048 - head.size() - tail.size(), 'x');
  return head + out + tail;
}

// This process's environment without any VESK_ variable, plus what the program gives the
// session's processes: its id and the hub file (from which the relay reads port and token).
std::vector<std::string> session_environment(const std::string& session, const fs::path& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("VESK_")) env.emplace_back(*e);
  }
  env.push_back("VESK_SESSION_ID=" + session);
  env.push_back("VESK_HUB_FILE=" + (home / vesk::core::agents::kHubFileName).string());
  return env;
}

pid_t program_pid = -1;

// Ends the bench and the program when status changes stop arriving (an event was lost).
void give_up(int) {
  constexpr char kText[] = "the session's status changes stopped arriving\n";
  [[maybe_unused]] const ssize_t n = ::write(2, kText, sizeof kText - 1);
  if (program_pid > 0) ::kill(program_pid, SIGKILL);
  ::_exit(1);
}

// Reads the page's frames until `count` agent-status-changed events of `session` have come.
void status_changes_arrive(vesk::testing::RunningIde& ide, const std::string& session, int count) {
  int seen = 0;
  ::signal(SIGALRM, give_up);
  ::alarm(60);
  while (seen < count) {
    bool binary = false;
    const std::string frame = ide.read_frame(binary);
    if (binary) continue;
    const json::Value message = json::parse(frame);
    const json::Value* event = message.get("event");
    if (event == nullptr || event->as_string() != "agent-status-changed") continue;
    if (json::to_string(message).find(session) != std::string::npos) ++seen;
  }
  ::alarm(0);
}

// Spawns `argv` with `payload` waiting in its standard input pipe and output to /dev/null, and
// waits for it; the seconds from spawn to exit, or a negative value when it failed.
double spawn_to_exit(const std::vector<std::string>& args, std::vector<std::string>& env,
                     const std::string& payload) {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  // The pipe holds 64 KiB: the whole event is written before the child starts.
  if (::write(in[1], payload.data(), payload.size()) != static_cast<ssize_t>(payload.size()))
    return -1;
  ::close(in[1]);
  std::vector<std::string> arg_text = args;
  std::vector<char*> argv, envp;
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

// The value below which `share` of the sorted samples lie (nearest rank).
double percentile(const std::vector<double>& sorted, double share) {
  const size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::max<size_t>(rank, 1) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 500;
  if (runs <= 0) {
    std::fprintf(stderr, "usage: bench_hook_relay [runs]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  vesk::testing::TempDir root, work, bin;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  vesk::testing::write_file(bin / "claude", "#!/bin/sh\nread answer\n");
  ::chmod((bin / "claude").c_str(), 0755);
  vesk::testing::RunningIde ide(
      VESK_IDE_PATH, folders,
      {{"PATH", bin.path().string() + ":" + std::getenv("PATH")}, {"SHELL", "/bin/sh"}});
  const json::Value created =
      ide.call("create_terminal", R"({"worktreePath":)" +
                                      json::to_string(json::Value(work.path().string())) +
                                      R"(,"cols":80,"rows":24,"command":"claude"})");
  if (*created.get("ok") != json::Value(true)) {
    std::fprintf(stderr, "the terminal did not start: %s\n", json::to_string(created).c_str());
    return 1;
  }
  program_pid = ide.pid();
  const std::string session = created.get("data")->get("id")->as_string();
  std::vector<std::string> env = session_environment(session, folders.home);
  const std::string events[2] = {event_payload("PostToolUse"), event_payload("PermissionRequest")};
  const std::vector<std::string> relay = {VESK_IDE_PATH, "--agent-hook", "claude"};
  const std::vector<std::string> reference = {"/bin/true"};

  // A few unmeasured rounds bring both programs into the page cache.
  for (int i = 0; i < 6; ++i) {
    spawn_to_exit(relay, env, events[i % 2]);
    spawn_to_exit(reference, env, events[i % 2]);
  }
  status_changes_arrive(ide, session, 6);
  std::vector<double> relay_times, reference_times;
  for (int i = 0; i < runs; ++i) {
    const double r = spawn_to_exit(relay, env, events[i % 2]);
    const double t = spawn_to_exit(reference, env, events[i % 2]);
    if (r < 0 || t < 0) {
      std::fprintf(stderr, "run %d failed\n", i);
      return 1;
    }
    relay_times.push_back(r);
    reference_times.push_back(t);
  }
  // Each event changed the session's status: one event on the page's socket per run.
  status_changes_arrive(ide, session, runs);
  ide.stop(SIGTERM);
  std::sort(relay_times.begin(), relay_times.end());
  std::sort(reference_times.begin(), reference_times.end());
  const double relay_p50 = percentile(relay_times, 0.5), relay_p99 = percentile(relay_times, 0.99);
  const double true_p50 = percentile(reference_times, 0.5),
               true_p99 = percentile(reference_times, 0.99);
  std::printf("runs: %d, event: %zu bytes, every event reached the terminal's session\n", runs,
              events[0].size());
  std::printf("vesk_ide --agent-hook claude: p50 %.0f us, p99 %.0f us\n", relay_p50 * 1e6,
              relay_p99 * 1e6);
  std::printf("/bin/true:                    p50 %.0f us, p99 %.0f us\n", true_p50 * 1e6,
              true_p99 * 1e6);
  std::printf("ratio relay_p50: %.2f\n", relay_p50 / true_p50);
  std::printf("ratio relay_p99: %.2f\n", relay_p99 / true_p99);
  return 0;
}
