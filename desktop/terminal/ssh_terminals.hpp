// How the terminal manager reaches the terminals of SSH worktrees ("vesk-ssh://<checkout id>"):
// the remote hosts area implements it over its saved checkouts and host links and gives it to
// the manager once at start-up. Without it every SSH worktree path is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/terminal/terminal_records.hpp"

namespace vesk::desktop::terminal {

class TerminalManager;

class SshTerminals {
 public:
  virtual ~SshTerminals() = default;

  // Keeps the worktree's checkout from being forgotten while the hold lives. Throws
  // TerminalError (Other) with the resolution's text.
  virtual std::shared_ptr<void> reserve(const std::string& worktree_path) = 0;
  // The id of the host that holds the worktree; none when it does not resolve to a host.
  virtual std::optional<std::string> host_of(const std::string& worktree_path) = 0;
  // The sessions the worktree's host keeps, connecting now. Throws TerminalError (Other).
  virtual std::vector<std::string> host_sessions(const std::string& worktree_path) = 0;
  // Connects to the worktree's host now, asking nothing of it; a failure is dropped.
  virtual void connect(const std::string& worktree_path) = 0;
  // Opens a new terminal on the host in the worktree (`rejoin` false) or takes over the host's
  // session `id` (`rejoin` true) as a session of `manager`. Throws TerminalError.
  virtual TerminalInfo open(TerminalManager& manager, const std::string& id,
                            const std::string& worktree_path,
                            const std::optional<std::string>& command, bool rejoin, uint16_t cols,
                            uint16_t rows) = 0;
  // Ends the host's session `id`. Throws TerminalError (Other) with the call's text.
  virtual void kill(const std::string& worktree_path, const std::string& id) = 0;
};

}  // namespace vesk::desktop::terminal
