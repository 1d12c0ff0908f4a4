// A remote terminal as a session of the terminal manager: its pseudo-terminal drives the host's
// session, and the manager's reader, output and waiter threads number and report what it shows.
//
//   auto pty = start_remote_pty(id, entry, hub, cols, rows, pid);
//   auto session_pty = follow_remote_session(id, std::move(pty), state, reports);
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "desktop/remote/remote_terminal.hpp"
#include "desktop/terminal/session_pty.hpp"
#include "desktop/terminal/terminal_manager.hpp"

namespace vesk::desktop::remote {

// Starts the session's threads over `pty`. An end without an exit code leaves the session
// restorable (the host may still run it); `ended`
// (when set) is called once the exit is known.
std::shared_ptr<terminal::SessionPty> follow_remote_session(
    const std::string& id, std::unique_ptr<RemotePty> pty,
    std::shared_ptr<terminal::OutputState> state, terminal::SessionReports reports,
    std::function<void()> ended = {});

// Where a remote worktree is: its path on the host and the host's link.
struct RemoteTarget {
  std::string host_path;
  std::shared_ptr<HostServerEntry> entry;
};

// Where the browser keeps which session owns its pages: a remote terminal's session is recorded
// as the owner of its worktree's pages while it runs, and dropped when it ends. Either may be
// empty (no browser).
struct PageOwnerHooks {
  std::function<void(const std::string& session, const std::string& worktree_path)> record;
  std::function<void(const std::string& session)> drop;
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
                                            uint16_t rows, const PageOwnerHooks& owners = {});

}  // namespace vesk::desktop::remote
