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
#include "desktop/terminal/terminal_manager.hpp"

namespace vesk::desktop::remote {

// Starts the session's threads over `pty`. An exit without a code is reported as none.
std::shared_ptr<terminal::SessionPty> follow_remote_session(
    const std::string& id, std::unique_ptr<RemotePty> pty,
    std::shared_ptr<terminal::OutputState> state, terminal::SessionReports reports);

// Where a remote worktree is: its path on the host and the host's link.
struct RemoteTarget {
  std::string host_path;
  std::shared_ptr<HostServerEntry> entry;
};

// Opens a terminal of a remote worktree as a session of `manager`: a new session on the host in
// the worktree (its default shell; an agent command replaces it with "exec"), or with `rejoin`
// the host's session of that id as it runs. A session created here whose start fails is killed
// on the host. Throws terminal::TerminalError with the cause's text.
terminal::TerminalInfo open_remote_terminal(terminal::TerminalManager& manager,
                                            const std::string& session,
                                            const std::string& worktree_path,
                                            const std::optional<std::string>& command,
                                            const RemoteTarget& target, bool rejoin, uint16_t cols,
                                            uint16_t rows);

}  // namespace vesk::desktop::remote
