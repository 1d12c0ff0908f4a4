// Job control of a session: hibernating stops the terminal's foreground job, waking resumes it,
// and ending a session hangs it up, escalating to SIGKILL after 3 seconds. Signals go to process
// groups; the shell leads its own group (its pid is the group id). Nothing is signalled or typed
// into a session whose exit is recorded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pty_daemon/session.hpp"

namespace vesk::pty_daemon {

// Stops the foreground group (or the shell's). An error text when the shell's process is unknown
// or the session has ended. A second hibernation does nothing.
std::optional<std::string> hibernate_session(DaemonSession& session);

// Resumes what hibernation stopped: types "fg\r" when the shell took the terminal back, else
// sends SIGCONT; then waits up to 1 second for the resumed job to own the terminal. Never fails.
void wake_session(DaemonSession& session);

// Resumes stopped groups, sends SIGHUP to the foreground group and the shell's group and starts
// a `pty-reaper` thread that sends SIGKILL to what is still there 3 seconds later.
void hang_up_session(const std::shared_ptr<DaemonSession>& session);

// The body of the reaper thread.
void reap_process_groups(std::shared_ptr<DaemonSession> session, std::vector<pid_t> groups);

// Cuts every reaper's wait to at most `grace` from now and waits until each has finished, so that
// nothing the daemon hung up outlives it.
void finish_hang_ups(std::chrono::milliseconds grace);

// How many reaper threads are still at work. The daemon does not end for idleness while one is,
// so that killing the last session still escalates to SIGKILL.
size_t running_reapers();

}  // namespace vesk::pty_daemon
