#include "desktop/remote/remote_terminal_session.hpp"

#include <stdexcept>

#include "core/agents/harness_detection.hpp"

namespace vesk::desktop::remote {
namespace {

class RemoteSessionPty : public terminal::SessionPty {
 public:
  explicit RemoteSessionPty(std::shared_ptr<RemotePty> pty) : pty_(std::move(pty)) {}

  void write(std::string_view bytes) override { pty_->write(bytes); }
  void resize(uint16_t cols, uint16_t rows) override { pty_->resize(cols, rows); }
  // The host's daemon repaints with the snapshot of the next attach.
  void redraw() override {}
  // Its output is numbered and kept here, as an in-process session's is.
  void kill() override { pty_->kill(); }
  void release() override { pty_->release(); }
  bool daemon_backed() const override { return false; }
  std::optional<uint32_t> pid() const override { return pty_->pid(); }

 private:
  std::shared_ptr<RemotePty> pty_;
};

}  // namespace

std::shared_ptr<terminal::SessionPty> follow_remote_session(
    const std::string& id, std::unique_ptr<RemotePty> pty,
    std::shared_ptr<terminal::OutputState> state, terminal::SessionReports reports,
    std::function<void()> ended) {
  std::shared_ptr<RemotePty> shared = std::move(pty);
  terminal::ForeignSession foreign{
      .next = [shared]() -> std::optional<terminal::ForeignPiece> {
        std::optional<RemotePiece> piece = shared->next_piece();
        if (!piece) return std::nullopt;
        return terminal::ForeignPiece{std::move(piece->text), piece->screen};
      },
      .wait_exit = [shared, ended = std::move(ended)]() -> std::optional<int32_t> {
        try {
          const int32_t code = shared->wait_exit();
          if (ended) ended();
          return code;
        } catch (const std::runtime_error&) {
          // The host may still run it: the session can be taken over again.
          if (ended) ended();
          throw;
        }
      }};
  terminal::follow_foreign_session(id, std::move(foreign), std::move(state), std::move(reports));
  return std::make_shared<RemoteSessionPty>(std::move(shared));
}

terminal::TerminalInfo open_remote_terminal(terminal::TerminalManager& manager,
                                            const std::string& session,
                                            const std::string& worktree_path,
                                            const std::optional<std::string>& command,
                                            const RemoteTarget& target, bool rejoin, uint16_t cols,
                                            uint16_t rows, const PageOwnerHooks& owners) {
  std::optional<std::string> launch_line;
  if (!rejoin && command) {
    launch_line = core::agents::detect_harness_in_text(*command) ? "exec " + *command : *command;
  }
  std::shared_ptr<core::agents::HubState> hub;
  if (const auto& shared = manager.hook_hub()) hub = shared->shared;
  bool created = false;
  try {
    // The manager starts the agent monitor and registers it before `start` runs: both stand, and
    // the worktree path is recorded, before the host is asked for the terminal.
    return manager.open_foreign_session(
        session, worktree_path, command, launch_line, "ssh", cols, rows,
        [&](std::shared_ptr<terminal::OutputState> state, terminal::SessionReports reports) {
          if (owners.record) owners.record(session, worktree_path);
          std::optional<uint32_t> pid;
          try {
            if (rejoin) {
              find_remote_terminal(*target.entry, session);
            } else {
              pid = create_remote_terminal(*target.entry, session, target.host_path, cols, rows);
              created = true;
            }
          } catch (const ServerConnectionError& error) {
            throw terminal::TerminalError::other(error.message());  // whole: the host's text
          } catch (const std::exception& error) {
            throw terminal::TerminalError::other(error.what());
          }
          std::function<void()> ended;
          if (owners.drop) ended = [drop = owners.drop, session] { drop(session); };
          return follow_remote_session(
              session, start_remote_pty(session, target.entry, hub, cols, rows, pid),
              std::move(state), std::move(reports), std::move(ended));
        });
  } catch (const terminal::TerminalError&) {
    if (owners.drop) owners.drop(session);
    if (created) kill_remote_terminal(*target.entry, session);
    throw;
  }
}

}  // namespace vesk::desktop::remote
