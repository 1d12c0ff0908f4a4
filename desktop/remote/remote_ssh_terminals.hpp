// The terminal manager's road to the terminals of SSH worktrees, over the remote state: an SSH
// worktree path resolves to its saved checkout and its host's link, and its terminals live in
// that host's terminal daemon.
//
//   manager->set_ssh_terminals(remote_ssh_terminals(state));
#pragma once

#include <memory>

#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/remote_terminal_session.hpp"
#include "desktop/terminal/ssh_terminals.hpp"

namespace vesk::desktop::remote {

// `owners` records a terminal's session as the owner of its worktree's pages while it runs.
std::shared_ptr<terminal::SshTerminals> remote_ssh_terminals(std::shared_ptr<RemoteState> state,
                                                             PageOwnerHooks owners = {});

}  // namespace vesk::desktop::remote
