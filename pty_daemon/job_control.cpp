#include "pty_daemon/job_control.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "pty_daemon/thread_name.hpp"

namespace vesk::pty_daemon {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTakeBackWait = std::chrono::seconds(1);
constexpr auto kPollStep = std::chrono::milliseconds(5);

std::atomic<size_t> reapers{0};

std::optional<pid_t> foreground_of(DaemonSession& session) {
  std::lock_guard lock(session.terminal_mutex);
  return terminal_foreground_group(session.master());
}

struct Resumed {
  bool typed = false;
  pid_t first = 0;
};

// Takes the stopped groups; types the shell's `fg` when allowed and the shell took the terminal
// back, else continues every group.
Resumed resume_stopped_groups(DaemonSession& session, bool typing_allowed) {
  std::vector<pid_t> groups;
  bool shell_took_foreground;
  {
    std::lock_guard lock(session.output_mutex);
    if (!session.output.running()) return {};
    groups.swap(session.output.stopped_groups);
    shell_took_foreground = session.output.shell_took_foreground;
    session.output.shell_took_foreground = false;
  }
  if (groups.empty()) return {};
  if (typing_allowed && shell_took_foreground) {
    std::lock_guard lock(session.input_mutex);
    const char fg[] = "fg\r";
    (void)!::write(session.master(), fg, 3);
    return {true, groups.front()};
  }
  for (pid_t group : groups) ::killpg(group, SIGCONT);
  return {};
}

}  // namespace

std::optional<std::string> hibernate_session(DaemonSession& session) {
  if (!session.pid) return std::string("the shell's process is unknown");
  const pid_t shell = static_cast<pid_t>(*session.pid);
  const std::optional<pid_t> foreground = foreground_of(session);
  std::lock_guard lock(session.output_mutex);
  SessionOutput& out = session.output;
  if (!out.running()) return std::string("the session has ended");
  if (!out.stopped_groups.empty()) return std::nullopt;
  const pid_t target = foreground.value_or(shell);
  ::killpg(target, SIGSTOP);
  out.stopped_groups = {target};
  if (target == shell) {
    out.shell_took_foreground = false;
    return std::nullopt;
  }
  // A job-control shell takes the terminal back when its job stops.
  const auto deadline = Clock::now() + kTakeBackWait;
  bool took_back = false;
  for (;;) {
    if (foreground_of(session) == shell) {
      took_back = true;
      break;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollStep);
  }
  out.shell_took_foreground = took_back;
  return std::nullopt;
}

void wake_session(DaemonSession& session) {
  const Resumed resumed = resume_stopped_groups(session, true);
  if (!resumed.typed) return;
  const auto deadline = Clock::now() + kTakeBackWait;
  while (foreground_of(session) != resumed.first && Clock::now() < deadline) {
    std::this_thread::sleep_for(kPollStep);
  }
}

void hang_up_session(DaemonSession& session) {
  {
    std::lock_guard lock(session.output_mutex);
    if (!session.output.running()) return;
  }
  resume_stopped_groups(session, false);
  std::vector<pid_t> targets;
  if (const auto foreground = foreground_of(session)) targets.push_back(*foreground);
  if (session.pid) targets.push_back(static_cast<pid_t>(*session.pid));
  for (pid_t group : targets) ::killpg(group, SIGHUP);
  ++reapers;
  std::thread(reap_process_groups, std::move(targets)).detach();
}

size_t running_reapers() { return reapers.load(); }

void reap_process_groups(std::vector<pid_t> groups) {
  name_this_thread("pty-reaper");
  struct Done {
    ~Done() { --reapers; }
  } done;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  auto gone = [](pid_t group) { return ::killpg(group, 0) != 0 && errno == ESRCH; };
  while (Clock::now() < deadline) {
    bool all_gone = true;
    for (pid_t group : groups) {
      if (!gone(group)) {
        all_gone = false;
        break;
      }
    }
    if (all_gone) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (pid_t group : groups) {
    if (!gone(group)) ::killpg(group, SIGKILL);
  }
}

}  // namespace vesk::pty_daemon
