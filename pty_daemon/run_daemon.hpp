// The daemon process: prepares its folder, serves clients on `link.sock` until no session has run
// for the idle limit, a client asks it to shut down or SIGTERM comes, then removes `address`,
// `token`, `version` and the socket and releases `daemon.lock`.
//
// When it returns, session and client threads may still be running: the process is expected to
// end right away (`std::_Exit(run_daemon(folder))`).
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "pty_daemon/server.hpp"

namespace vesk::pty_daemon {

// The desktop program's daemon: release "0.9.16", 2 seconds idle, sessions with the shared child
// environment.
DaemonOptions desktop_daemon_options();
// The remote server's daemon: release "0.9.13+stream-backpressure", 60 seconds idle, sessions
// with the daemon's own environment.
DaemonOptions host_daemon_options();

enum class DaemonOutcome { Served, AlreadyRunning };

// Runs the daemon in `folder` in the foreground. Throws `DaemonError` when a step of the start
// fails or the link fails while serving.
DaemonOutcome run_terminal_daemon(const std::filesystem::path& folder, const DaemonOptions& options);

// The `--pty-daemon <folder>` mode: 0 after a normal end or when another daemon holds the
// folder; 1 after a failure, which prints nothing.
int run_daemon(const std::filesystem::path& folder,
               const DaemonOptions& options = desktop_daemon_options());

// The same from the arguments after `--pty-daemon`: without a folder it writes
// "usage: --pty-daemon <folder>" to standard error and gives 2.
int run_pty_daemon_mode(std::span<const std::string_view> args,
                        const DaemonOptions& options = desktop_daemon_options());

}  // namespace vesk::pty_daemon
