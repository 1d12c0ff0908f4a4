#include "desktop/terminal/terminal_manager.hpp"

#include <chrono>
#include <filesystem>
#include <limits>

#include "core/git/child_environment.hpp"
#include "core/json/uuid.hpp"
#include "desktop/terminal/session_pty.hpp"
#include "pty_daemon/error.hpp"

namespace vesk::desktop::terminal {
namespace {

constexpr std::string_view kSshPrefix = "vesk-ssh:";

std::optional<std::string> trimmed_command(const std::optional<std::string>& command) {
  if (!command) return std::nullopt;
  const char* ws = " \t\r\n\f\v";
  const size_t start = command->find_first_not_of(ws);
  if (start == std::string::npos) return std::nullopt;
  const size_t end = command->find_last_not_of(ws);
  return command->substr(start, end - start + 1);
}

uint32_t unix_secs_now() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  if (seconds < 0) return 0;
  if (seconds > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(seconds);
}

bool is_folder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// The in-process road's environment: this process's, the shared child edits, the terminal
// variables, then the session's own, a later setting replacing an earlier one.
pty_daemon::SessionCommand in_process_command(
    const ShellCommand& shell, const std::string& cwd,
    const std::vector<std::pair<std::string, std::string>>& session_env) {
  pty_daemon::SessionCommand command = pty_daemon::SessionCommand::with_current_environment();
  const core::git::ChildEnvironment& edits = core::git::child_environment();
  for (const std::string& name : edits.removals) command.remove_env(name);
  for (const auto& [name, value] : edits.settings) command.set_env(name, value);
  command.set_env("TERM", "xterm-256color");
  command.set_env("COLORTERM", "truecolor");
  command.set_env("TERM_PROGRAM", "vesk-ide");
  for (const auto& [name, value] : session_env) command.set_env(name, value);
  command.program = shell.program;
  command.args = shell.args;
  command.cwd = cwd;
  return command;
}

}  // namespace

TerminalManager::TerminalManager(std::function<ShellCommand()> shell_source,
                                 std::shared_ptr<TerminalEventSink> events,
                                 std::shared_ptr<pty_daemon::DaemonHost> daemon)
    : shell_source_(std::move(shell_source)), events_(std::move(events)), daemon_(std::move(daemon)) {}

TerminalManager::~TerminalManager() {
  close_sessions_at_quit();
}

TerminalInfo TerminalManager::open_terminal(const std::string& id, const std::string& worktree_path,
                                            const std::optional<std::string>& command,
                                            uint16_t cols, uint16_t rows,
                                            const TerminalOwner& owner) {
  if (worktree_path.starts_with(kSshPrefix)) {
    throw TerminalError::other("SSH worktrees are unavailable.");
  }
  const ShellCommand shell = shell_source_();
  const std::optional<std::string> trimmed = trimmed_command(command);
  // No agent-team service runs yet: a member's terminal cannot be given to it, and a terminal
  // that would join the team opens without a member.
  if (std::holds_alternative<owner::Member>(owner)) {
    throw TerminalError::other("the team is not ready");
  }
  return start_local_session(id, worktree_path, trimmed, shell, cols, rows);
}

TerminalInfo TerminalManager::open_terminal_with_new_id(const std::string& worktree_path,
                                                        const std::optional<std::string>& command,
                                                        uint16_t cols, uint16_t rows,
                                                        const TerminalOwner& owner) {
  return open_terminal(core::json::Uuid::v4().to_string(), worktree_path, command, cols, rows,
                       owner);
}

TerminalInfo TerminalManager::start_local_session(const std::string& id,
                                                  const std::string& worktree_path,
                                                  const std::optional<std::string>& command,
                                                  const ShellCommand& shell, uint16_t cols,
                                                  uint16_t rows) {
  std::vector<std::pair<std::string, std::string>> session_env;
  if (daemon_) session_env.emplace_back("VESK_PTY_DAEMON_DIR", daemon_->folder.string());

  auto state = std::make_shared<OutputState>(cols, rows);
  SessionReports reports;
  reports.output = [events = events_, id](uint32_t seq, std::string bytes) {
    events->send_terminal_output(id, seq, std::move(bytes));
  };
  reports.exit = [events = events_, quitting = quitting_, id](std::optional<int32_t> code) {
    if (!*quitting) events->emit_terminal_exit(id, code);
  };

  std::shared_ptr<SessionPty> pty;
  if (daemon_ && cols >= 1 && rows >= 1 && is_folder(worktree_path)) {
    pty_daemon::SessionStart start;
    start.cwd = worktree_path;
    start.program = shell.program;
    start.args = shell.args;
    start.env = session_env;
    start.cols = cols;
    start.rows = rows;
    if (auto attached = pty_daemon::open_daemon_session(*daemon_, id, start)) {
      pty = adopt_daemon_session(id, std::move(*attached), state, reports);
    }
  }
  if (!pty) {
    if (cols == 0 || rows == 0) throw TerminalError::invalid_size();
    if (!is_folder(worktree_path)) throw TerminalError::missing_working_directory(worktree_path);
    try {
      pty = start_in_process_session(id, in_process_command(shell, worktree_path, session_env),
                                     cols, rows, state, reports);
    } catch (const pty_daemon::DaemonError& e) {
      throw TerminalError::spawn(e.what());
    }
  }
  if (command) {
    try {
      pty->write(*command + "\r");
    } catch (const std::exception& e) {
      pty->kill();
      throw TerminalError::io(e.what());
    }
  }

  auto session = std::make_shared<TerminalSession>();
  session->id = id;
  session->worktree_path = worktree_path;
  session->shell = program_display_name(shell.program);
  session->command = command;
  session->started_at = unix_secs_now();
  session->daemon_backed = pty->daemon_backed();
  session->output = state;
  session->pty = pty;
  const TerminalInfo info = terminal_info(*session);
  {
    std::lock_guard lock(sessions_mutex_);
    sessions_[id] = session;
  }
  events_->emit_terminal_created(info);
  return info;
}

std::shared_ptr<TerminalSession> TerminalManager::find_session(const std::string& id) {
  std::lock_guard lock(sessions_mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) throw TerminalError::not_found(id);
  return found->second;
}

TerminalInfo TerminalManager::terminal_info(TerminalSession& session) const {
  bool exited;
  std::optional<int32_t> code;
  {
    std::lock_guard lock(session.output->exit_mutex);
    exited = session.output->exited;
    code = session.output->exit_code;
  }
  std::optional<HarnessId> harness;
  AgentStatus status;
  {
    std::lock_guard lock(session.agent_mutex);
    harness = session.harness;
    status = session.agent_status;
  }
  TerminalInfo info;
  info.id = session.id;
  info.worktree_path = session.worktree_path;
  info.command = session.command;
  info.shell = session.shell;
  info.started_at = session.started_at;
  info.harness = harness;
  if (!exited) {
    info.running = true;
    info.hibernated = session.hibernated;
    if (harness) info.agent_status = status;
  } else {
    info.exit_code = code;
    info.restorable = session.output->restorable;
  }
  return info;
}

TerminalInfo TerminalManager::terminal_info_by_id(const std::string& id) {
  return terminal_info(*find_session(id));
}

std::vector<std::shared_ptr<TerminalSession>> TerminalManager::all_sessions() {
  std::vector<std::shared_ptr<TerminalSession>> sessions;
  std::lock_guard lock(sessions_mutex_);
  for (const auto& [id, session] : sessions_) sessions.push_back(session);
  return sessions;
}

std::vector<TerminalInfo> TerminalManager::list_terminals() {
  std::vector<TerminalInfo> infos;
  for (const auto& session : all_sessions()) infos.push_back(terminal_info(*session));
  return infos;
}

void TerminalManager::write_session_input(const std::string& id, std::string_view bytes) {
  const auto session = find_session(id);
  {
    std::lock_guard lock(session->output->exit_mutex);
    if (session->output->exited) throw TerminalError::exited();
  }
  try {
    std::lock_guard lock(session->io);
    session->pty->write(bytes);
  } catch (const std::exception& e) {
    throw TerminalError::io(e.what());
  }
  session->hibernated = false;
}

void TerminalManager::resize_terminal(const std::string& id, uint16_t cols, uint16_t rows) {
  const auto session = find_session(id);
  if (cols == 0 || rows == 0) throw TerminalError::invalid_size();
  try {
    std::lock_guard lock(session->io);
    session->pty->resize(cols, rows);
  } catch (const std::exception& e) {
    throw TerminalError::io(e.what());
  }
  std::lock_guard lock(session->output->mutex);
  session->output->cols = cols;
  session->output->rows = rows;
}

TerminalSnapshot TerminalManager::terminal_snapshot(const std::string& id) {
  const auto session = find_session(id);
  OutputState& state = *session->output;
  TerminalSnapshot snapshot;
  {
    std::lock_guard lock(state.exit_mutex);
    snapshot.running = !state.exited;
    snapshot.exit_code = state.exited ? state.exit_code : std::nullopt;
  }
  {
    std::lock_guard lock(state.mutex);
    snapshot.cols = state.cols;
    snapshot.rows = state.rows;
    if (!session->daemon_backed) {
      snapshot.data = pty_daemon::session_snapshot(state.buffer);
      snapshot.last_seq = state.seq;
      return snapshot;
    }
    snapshot.last_seq = state.seq;
  }
  // The daemon keeps a daemon session's replay, in the numbering its live output carries.
  try {
    pty_daemon::message::Snapshot kept = pty_daemon::daemon_snapshot(daemon_->folder, id);
    snapshot.data = std::move(kept.data);
    snapshot.last_seq = kept.last_seq;
  } catch (const pty_daemon::DaemonError& e) {
    // A running session's screen cannot be drawn without it; an ended one shows empty.
    if (snapshot.running) throw TerminalError::io(e.what());
  }
  return snapshot;
}

void TerminalManager::close_terminal_session(const std::string& id) {
  std::shared_ptr<TerminalSession> session;
  {
    std::lock_guard lock(sessions_mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end()) throw TerminalError::not_found(id);
    session = found->second;
    sessions_.erase(found);
  }
  session->output->closing = true;
  bool running;
  {
    std::lock_guard lock(session->output->exit_mutex);
    running = !session->output->exited;
  }
  std::lock_guard lock(session->io);
  if (running) {
    try {
      session->pty->kill();
    } catch (const std::exception&) {
      // The program may have ended meanwhile.
    }
  }
  session->pty->release();
}

void TerminalManager::hibernate_terminal_session(const std::string& id) {
  const auto session = find_session(id);
  if (!terminal_info(*session).running) throw TerminalError::exited();
  if (!session->daemon_backed) {
    throw TerminalError::other("only a terminal in the background process can sleep");
  }
  if (terminal_info(*session).agent_status == AgentStatus::Working) {
    throw TerminalError::other("the agent is working in this terminal");
  }
  if (!daemon_) throw TerminalError::other("the background process is off");
  if (auto failure = pty_daemon::send_daemon_request(*daemon_, pty_daemon::request::Hibernate{id})) {
    throw TerminalError::other(*failure);
  }
  session->hibernated = true;
}

DaemonStatus TerminalManager::daemon_status() {
  if (!daemon_) return DaemonStatus{false, DaemonState::Idle, 0};
  uint32_t count = 0;
  for (const auto& session : all_sessions()) {
    if (session->daemon_backed && terminal_info(*session).running && count < UINT32_MAX) ++count;
  }
  DaemonStatus status;
  status.enabled = daemon_->daemon_enabled();
  switch (pty_daemon::probe_daemon(*daemon_)) {
    case pty_daemon::ProbeOutcome::Untried:
      status.state = DaemonState::Idle;
      break;
    case pty_daemon::ProbeOutcome::Reachable:
      status.state = DaemonState::Connected;
      break;
    case pty_daemon::ProbeOutcome::Unreachable:
      status.state = DaemonState::Degraded;
      break;
  }
  status.sessions = count;
  return status;
}

std::optional<uint32_t> TerminalManager::daemon_memory_mib() {
  return pty_daemon::daemon_memory_mib(daemon_.get());
}

void TerminalManager::prepare_quit(bool keep_sessions) {
  keep_sessions_at_quit_.exchange(keep_sessions);
}

void TerminalManager::close_sessions_at_quit() {
  if (quitting_->exchange(true)) return;
  const bool keep = keep_sessions_at_quit_;
  for (const auto& session : all_sessions()) {
    session->output->closing = true;
    std::lock_guard lock(session->io);
    if (!keep || !session->daemon_backed) {
      bool running;
      {
        std::lock_guard exit_lock(session->output->exit_mutex);
        running = !session->output->exited;
      }
      if (running) {
        try {
          session->pty->kill();
        } catch (const std::exception&) {
        }
      }
    }
    session->pty->release();
  }
  if (!keep && daemon_) pty_daemon::shutdown_daemon(*daemon_);
}

}  // namespace vesk::desktop::terminal
