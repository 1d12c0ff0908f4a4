#include "pty_daemon/job_control.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "pty_daemon/thread_name.hpp"

namespace vesk::pty_daemon {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTakeBackWait = std::chrono::seconds(1);
constexpr auto kPollStep = std::chrono::milliseconds(5);

constexpr auto kHangUpGrace = std::chrono::seconds(3);
constexpr auto kReapPoll = std::chrono::milliseconds(50);

// The reapers at work, and the moment by which `finish_hang_ups` wants them done.
std::mutex reapers_mutex;
std::condition_variable reapers_changed;
size_t reapers = 0;
std::optional<Clock::time_point> hurry_deadline;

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

void hang_up_session(const std::shared_ptr<DaemonSession>& session) {
  {
    std::lock_guard lock(session->output_mutex);
    if (!session->output.running()) return;
  }
  resume_stopped_groups(*session, false);
  std::vector<pid_t> targets;
  if (const auto foreground = foreground_of(*session)) targets.push_back(*foreground);
  if (session->pid) targets.push_back(static_cast<pid_t>(*session->pid));
  for (pid_t group : targets) ::killpg(group, SIGHUP);
  {
    std::lock_guard lock(reapers_mutex);
    ++reapers;
  }
  try {
    std::thread(reap_process_groups, session, targets).detach();
  } catch (const std::system_error&) {
    // No thread to wait out the grace: the groups end at once instead.
    for (pid_t group : targets) ::killpg(group, SIGKILL);
    std::lock_guard lock(reapers_mutex);
    --reapers;
    reapers_changed.notify_all();
  }
}

size_t running_reapers() {
  std::lock_guard lock(reapers_mutex);
  return reapers;
}

void finish_hang_ups(std::chrono::milliseconds grace) {
  std::unique_lock lock(reapers_mutex);
  const auto deadline = Clock::now() + grace;
  if (!hurry_deadline || deadline < *hurry_deadline) hurry_deadline = deadline;
  reapers_changed.notify_all();
  reapers_changed.wait(lock, [] { return reapers == 0; });
}

void reap_process_groups(std::shared_ptr<DaemonSession> session, std::vector<pid_t> groups) {
  name_this_thread("pty-reaper");
  struct Done {
    ~Done() {
      std::lock_guard lock(reapers_mutex);
      --reapers;
      reapers_changed.notify_all();
    }
  } done;
  auto gone = [](pid_t group) { return ::killpg(group, 0) != 0 && errno == ESRCH; };
  auto all_gone = [&] {
    {
      std::lock_guard lock(session->output_mutex);
      if (session->output.running()) return false;
    }
    for (pid_t group : groups) {
      if (!gone(group)) return false;
    }
    return true;
  };
  const auto deadline = Clock::now() + kHangUpGrace;
  for (;;) {
    if (all_gone()) return;
    std::unique_lock lock(reapers_mutex);
    const auto until = hurry_deadline ? std::min(deadline, *hurry_deadline) : deadline;
    if (Clock::now() >= until) break;
    reapers_changed.wait_until(lock, std::min(until, Clock::now() + kReapPoll));
  }
  {
    // While the exit is unrecorded the shell is not reaped: its id, and so its group's, cannot
    // have passed to another process, and the terminal's foreground group is the session's own.
    std::lock_guard lock(session->output_mutex);
    if (session->output.running()) {
      if (const auto foreground = foreground_of(*session)) ::killpg(*foreground, SIGKILL);
      if (session->pid) ::killpg(static_cast<pid_t>(*session->pid), SIGKILL);
      return;
    }
  }
  // The shell has ended; what is left of its groups still holds their ids.
  for (pid_t group : groups) {
    if (!gone(group)) ::killpg(group, SIGKILL);
  }
}

}  // namespace vesk::pty_daemon
