#include "desktop/remote/remote_ssh_terminals.hpp"

#include <exception>

#include "core/error/whole_text.hpp"
#include "desktop/remote/remote_terminal.hpp"
#include "desktop/terminal/terminal_error.hpp"

namespace vesk::desktop::remote {
namespace {

constexpr std::string_view kNotAvailable = "SSH worktrees are not available";

class RemoteSshTerminals : public terminal::SshTerminals {
 public:
  RemoteSshTerminals(std::shared_ptr<RemoteState> state, PageOwnerHooks owners)
      : state_(std::move(state)), owners_(std::move(owners)) {}

  std::shared_ptr<void> reserve(const std::string& worktree_path) override {
    const std::optional<std::string> checkout_id = worktrees::parse_ssh_worktree_id(worktree_path);
    if (!checkout_id) {
      if (!worktrees::is_ssh_worktree_path(worktree_path)) return nullptr;
      throw terminal::TerminalError::other(std::string(worktrees::kInvalidSshWorktreeId));
    }
    std::lock_guard registry(state_->registry_lock);
    try {
      state_->find_checkout(*checkout_id);
    } catch (const worktrees::TargetError& error) {
      throw terminal::TerminalError::other(core::error_message(error));
    }
    {
      std::lock_guard holds(state_->terminal_holds_mutex);
      ++state_->terminal_holds[*checkout_id];
    }
    return std::shared_ptr<void>(nullptr, [state = state_, id = *checkout_id](void*) {
      std::lock_guard holds(state->terminal_holds_mutex);
      const auto found = state->terminal_holds.find(id);
      if (found == state->terminal_holds.end()) return;
      if (found->second < 2) {
        state->terminal_holds.erase(found);
      } else {
        --found->second;
      }
    });
  }

  std::optional<std::string> host_of(const std::string& worktree_path) override {
    try {
      return remote_worktree(worktree_path).host_id;
    } catch (const terminal::TerminalError&) {
      return std::nullopt;
    }
  }

  std::vector<std::string> host_sessions(const std::string& worktree_path) override {
    const worktrees::RemoteWorktree target = remote_worktree(worktree_path);
    try {
      connect_server(*target.server, true);
      return list_remote_terminals(*target.server);
    } catch (const std::exception& error) {
      throw terminal::TerminalError::other(core::error_message(error));
    }
  }

  void connect(const std::string& worktree_path) override {
    try {
      connect_server(*remote_worktree(worktree_path).server, true);
    } catch (const std::exception&) {
      // Tried; the host's status tells the rest.
    }
  }

  terminal::TerminalInfo open(terminal::TerminalManager& manager, const std::string& id,
                              const std::string& worktree_path,
                              const std::optional<std::string>& command, bool rejoin, uint16_t cols,
                              uint16_t rows) override {
    const worktrees::RemoteWorktree target = remote_worktree(worktree_path);
    return open_remote_terminal(manager, id, worktree_path, command,
                                RemoteTarget{target.checkout.path, target.server}, rejoin, cols,
                                rows, owners_);
  }

  void kill(const std::string& worktree_path, const std::string& id) override {
    const worktrees::RemoteWorktree target = remote_worktree(worktree_path);
    try {
      end_remote_terminal(*target.server, id);
    } catch (const std::exception& error) {
      throw terminal::TerminalError::other(core::error_message(error));
    }
  }

 private:
  // The saved checkout of an SSH worktree path with its host's entry.
  worktrees::RemoteWorktree remote_worktree(const std::string& worktree_path) {
    try {
      worktrees::WorktreeTarget target =
          worktrees::resolve_remote_worktree(state_.get(), worktree_path, kNotAvailable);
      if (auto* remote = std::get_if<worktrees::RemoteWorktree>(&target)) return std::move(*remote);
    } catch (const worktrees::TargetError& error) {
      throw terminal::TerminalError::other(core::error_message(error));
    }
    throw terminal::TerminalError::other("This worktree is not on an SSH host");
  }

  std::shared_ptr<RemoteState> state_;
  PageOwnerHooks owners_;
};

}  // namespace

std::shared_ptr<terminal::SshTerminals> remote_ssh_terminals(std::shared_ptr<RemoteState> state,
                                                             PageOwnerHooks owners) {
  return std::make_shared<RemoteSshTerminals>(std::move(state), std::move(owners));
}

}  // namespace vesk::desktop::remote
