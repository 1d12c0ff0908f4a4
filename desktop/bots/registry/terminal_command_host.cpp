#include "desktop/bots/registry/terminal_command_host.hpp"

#include "desktop/terminal/plain_terminal_text.hpp"
#include "pty_daemon/scrollback_buffer.hpp"

namespace vesk::desktop::bots {

std::string TerminalCommandHost::start(const std::filesystem::path& folder,
                                       const std::vector<std::string>& argv) {
  terminal::ShellCommand program{argv.front(), {argv.begin() + 1, argv.end()}};
  return terminals_->open_program_session(folder.string(), program, kCommandColumns, kCommandRows)
      .id;
}

std::shared_ptr<terminal::TerminalSession> TerminalCommandHost::session(const std::string& id) {
  try {
    return terminals_->find_session(id);
  } catch (const terminal::TerminalError&) {
    return nullptr;
  }
}

bool TerminalCommandHost::running(const std::string& id) {
  const auto found = session(id);
  if (!found) return false;
  std::lock_guard lock(found->output->exit_mutex);
  return !found->output->exited;
}

std::string TerminalCommandHost::printed_text(const std::string& id) {
  const auto found = session(id);
  if (!found) return {};
  std::string kept;
  {
    std::lock_guard lock(found->output->mutex);
    kept = pty_daemon::scrollback_text(found->output->buffer);
  }
  return terminal::plain_terminal_text(kept);
}

void TerminalCommandHost::stop(const std::string& id) {
  try {
    terminals_->close_terminal_session(id);
  } catch (const terminal::TerminalError&) {
    // Unknown or gone already.
  }
}

}  // namespace vesk::desktop::bots
