// A remote terminal as a session of the terminal manager: its pseudo-terminal drives the host's
// session, and the manager's reader, output and waiter threads number and report what it shows.
//
//   auto pty = start_remote_pty(id, entry, hub, cols, rows, pid);
//   auto session_pty = follow_remote_session(id, std::move(pty), state, reports);
#pragma once

#include <memory>
#include <string>

#include "desktop/remote/remote_terminal.hpp"
#include "desktop/terminal/session_pty.hpp"

namespace vesk::desktop::remote {

// Starts the session's threads over `pty`. An exit without a code is reported as none.
std::shared_ptr<terminal::SessionPty> follow_remote_session(
    const std::string& id, std::unique_ptr<RemotePty> pty,
    std::shared_ptr<terminal::OutputState> state, terminal::SessionReports reports);

}  // namespace vesk::desktop::remote
