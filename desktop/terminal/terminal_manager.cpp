#include "desktop/terminal/terminal_manager.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/agents/harness_detection.hpp"
#include "core/agents/hook_signal.hpp"
#include "core/files/text.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/fs/unix_secs.hpp"
#include "core/git/child_environment.hpp"
#include "core/json/text.hpp"
#include "core/json/uuid.hpp"
#include "core/text/trim.hpp"
#include "desktop/agents/agent_launch_line.hpp"
#include "desktop/agents/hub_session.hpp"
#include "desktop/log/log.hpp"
#include "desktop/persistence/terminal_sessions.hpp"
#include "desktop/terminal/kept_agent_status.hpp"
#include "desktop/terminal/recording_event_sink.hpp"
#include "desktop/terminal/session_pty.hpp"
#include "pty_daemon/error.hpp"

namespace vesk::desktop::terminal {
namespace {

constexpr std::string_view kSshPrefix = "vesk-ssh:";
constexpr std::string_view kSshUnavailable = "SSH worktrees are not available";
constexpr size_t kMaxSshCommandBytes = 2048;
constexpr uint16_t kMaxSshTerminalSide = 4096;

bool is_ssh_path(std::string_view path) {
  return path.starts_with(kSshPrefix);
}

// A command typed into a host's shell: at most 2048 bytes and no control character (U+0000 to
// U+001F, U+007F to U+009F), so that it stays one line of that shell.
bool is_unsafe_ssh_command(std::string_view text) {
  if (text.size() > kMaxSshCommandBytes) return true;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Types the session's first line; a session that cannot take it is ended.
void type_launch_line(SessionPty& pty, const std::string& line) {
  try {
    pty.write(line + "\r");
  } catch (const std::exception& e) {
    pty.kill();
    throw TerminalError::io(e);
  }
}

std::optional<std::string> trimmed_command(const std::optional<std::string>& command) {
  if (!command) return std::nullopt;
  const std::string_view trimmed = core::text::trim(*command);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

TerminalError not_restorable(const std::string& id) {
  return TerminalError::other("terminal " + core::json::text::shown_value(id) +
                              " cannot be restored");
}

// What the front end sees of a session that waits to be restored.
TerminalInfo restorable_info(const persistence::SessionRecord& record) {
  TerminalInfo info;
  info.id = record.id;
  info.worktree_path = record.worktree_path;
  info.command = record.command;
  info.shell = record.shell;
  info.title = record.agent_title;
  info.exit_code = record.exit_code;
  if (record.harness) info.harness = core::agents::parse_harness_id(*record.harness);
  info.started_at = core::fs::UnixSecs{recorded_start(record).value_or(0)};
  info.restorable = true;
  return info;
}

// The line that restarts a recorded agent: its launch line, then its resume arguments when the
// recorded resume id is a well-formed one (anything else could reach the shell as syntax).
std::optional<std::string> restore_command(
    const persistence::SessionRecord& record, bool skip_permissions,
    const std::map<HarnessId, std::string>& launch_arguments) {
  if (!record.harness) return std::nullopt;
  const std::optional<HarnessId> harness = core::agents::parse_harness_id(*record.harness);
  if (!harness) return std::nullopt;
  std::string line = agents::build_agent_launch_line(*harness, skip_permissions, launch_arguments);
  if (record.resume_id && core::agents::is_agent_session_id(*record.resume_id)) {
    for (const std::string& argument : core::agents::harness_resume_args(*harness, *record.resume_id)) {
      line += ' ';
      line += argument;
    }
  }
  return line;
}

// Runs one statement whose failure leaves the terminal itself unaffected.
template <class Body>
void quietly(Body&& body) {
  try {
    body();
  } catch (const persistence::AppDatabaseError&) {
  }
}

// Ends the session's program when it still runs; one that has exited is left alone. The exit
// lock and the handle's lock are taken one after the other, never both.
void end_local_process(TerminalSession& session) {
  {
    std::lock_guard lock(session.output->exit_mutex);
    if (session.output->exited) return;
  }
  std::lock_guard lock(session.io);
  try {
    session.pty->kill();
  } catch (const std::exception&) {
    // The program may have ended meanwhile.
  }
}

// True when a daemon runs in the host's folder and lets this program in.
bool daemon_answers(const pty_daemon::DaemonHost& host) {
  try {
    pty_daemon::connect_daemon(host.folder);
    return true;
  } catch (const pty_daemon::DaemonError&) {
    return false;
  }
}

// With an app database the manager reports through a session recorder around `events`.
std::shared_ptr<TerminalEventSink> recorded_sink(
    std::shared_ptr<TerminalEventSink> events,
    const std::shared_ptr<persistence::AppDatabase>& store,
    const std::shared_ptr<agents::CodexTitlesHolder>& codex_titles) {
  if (!store) return events;
  auto recorder = std::make_shared<agents::SessionRecorder>(events, store, codex_titles);
  return std::make_shared<RecordingEventSink>(std::move(recorder), std::move(events));
}

bool is_folder(const std::string& path) {
  std::error_code error;
  return !core::files::has_nul(path) && std::filesystem::is_directory(path, error);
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

std::optional<uint32_t> recorded_start(const persistence::SessionRecord& record) {
  if (record.started_at < 0 || record.started_at > std::numeric_limits<uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(record.started_at);
}

TerminalManager::TerminalManager(std::function<ShellCommand()> shell_source,
                                 std::shared_ptr<TerminalEventSink> events,
                                 std::shared_ptr<pty_daemon::DaemonHost> daemon,
                                 std::shared_ptr<persistence::AppDatabase> store,
                                 std::shared_ptr<agents::CodexTitlesHolder> codex_titles)
    : shell_source_(std::move(shell_source)),
      daemon_(std::move(daemon)),
      store_(std::move(store)),
      codex_titles_(codex_titles ? std::move(codex_titles)
                                 : std::make_shared<agents::CodexTitlesHolder>()) {
  events_ = recorded_sink(std::move(events), store_, codex_titles_);
}

TerminalManager::~TerminalManager() {
  close_sessions_at_quit();
}

TerminalInfo TerminalManager::open_terminal(const std::string& id, const std::string& worktree_path,
                                            const std::optional<std::string>& command,
                                            uint16_t cols, uint16_t rows,
                                            const TerminalOwner& owner) {
  if (is_ssh_path(worktree_path)) {
    return open_ssh_terminal(id, worktree_path, command, cols, rows, owner);
  }
  const ShellCommand shell = shell_source_();
  const std::optional<std::string> trimmed = trimmed_command(command);
  const std::optional<HarnessId> harness =
      trimmed ? core::agents::detect_harness_in_text(*trimmed) : std::nullopt;
  const bool recorded = store_ && !std::holds_alternative<owner::Standalone>(owner);
  if (recorded) {
    persistence::SessionRecord record;
    record.id = id;
    record.worktree_path = worktree_path;
    if (harness) record.harness = std::string(core::agents::harness_key(*harness));
    record.command = trimmed;
    record.shell = shell.program;
    record.started_at = core::fs::unix_seconds_now();
    quietly([&] { persistence::insert_session_record(*store_, record); });
  }
  // The team learns of the terminal before it starts: a refusal starts nothing. Without the
  // team, a member's terminal and one that would join the team are both refused.
  const std::shared_ptr<teams::TeamMembership> membership = team_membership();
  const bool for_team =
      std::holds_alternative<owner::Member>(owner) || std::holds_alternative<owner::JoinTeam>(owner);
  std::optional<std::string> refusal;
  if (for_team && !membership) {
    refusal = "the team is not ready";
  } else if (const auto* member = std::get_if<owner::Member>(&owner)) {
    refusal = membership->set_session(member->member_id, id);
  } else if (std::holds_alternative<owner::JoinTeam>(owner)) {
    refusal = membership->add_terminal_member(id, worktree_path, harness);
  }
  if (refusal) {
    if (recorded) quietly([&] { persistence::record_session_exit(*store_, id, std::nullopt); });
    throw TerminalError::other(*refusal);
  }
  try {
    return start_local_session(id, worktree_path, trimmed, shell, cols, rows);
  } catch (const TerminalError&) {
    // A member made for this terminal goes with it.
    if (std::holds_alternative<owner::JoinTeam>(owner)) dismiss_session_member(id);
    if (recorded) quietly([&] { persistence::record_session_exit(*store_, id, std::nullopt); });
    throw;
  }
}

TerminalInfo TerminalManager::open_ssh_terminal(const std::string& id,
                                                const std::string& worktree_path,
                                                const std::optional<std::string>& command,
                                                uint16_t cols, uint16_t rows,
                                                const TerminalOwner& owner) {
  const std::shared_ptr<SshTerminals> ssh = ssh_terminals();
  const std::shared_ptr<void> hold = ssh->reserve(worktree_path);
  const std::optional<std::string> trimmed = trimmed_command(command);
  if (std::holds_alternative<owner::Standalone>(owner)) {
    throw TerminalError::other("An SSH terminal must belong to a persistent Team member");
  }
  if (cols < 1 || rows < 1 || cols > kMaxSshTerminalSide || rows > kMaxSshTerminalSide) {
    throw TerminalError::invalid_size();
  }
  if (trimmed && is_unsafe_ssh_command(*trimmed)) {
    throw TerminalError::other(
        "Run commands longer than 2048 bytes or containing control characters in the SSH shell");
  }
  const auto held_id = id_lock(id);
  std::lock_guard id_held(*held_id);
  const std::optional<HarnessId> harness =
      trimmed ? core::agents::detect_harness_in_text(*trimmed) : std::nullopt;
  // The session's row names it to the host and to the next start; without it nothing starts.
  std::optional<persistence::SessionRecord> saved;
  if (store_) {
    persistence::SessionRecord record;
    record.id = id;
    record.worktree_path = worktree_path;
    if (harness) record.harness = std::string(core::agents::harness_key(*harness));
    record.command = trimmed;
    record.shell = "ssh";
    record.started_at = core::fs::unix_seconds_now();
    quietly([&] { persistence::insert_session_record(*store_, record); });
    quietly([&] { saved = persistence::read_session_record(*store_, id); });
  }
  if (!saved) {
    throw TerminalError::other("Could not save the SSH terminal identity; nothing was started.");
  }
  const std::shared_ptr<teams::TeamMembership> membership = team_membership();
  std::optional<std::string> refusal;
  if (!membership) {
    refusal = "the team is not ready";
  } else if (const auto* member = std::get_if<owner::Member>(&owner)) {
    refusal = membership->set_session_in_worktree(member->member_id, id, worktree_path,
                                                  member->launch_worktree);
  } else {
    refusal = membership->add_terminal_member(id, worktree_path, harness);
  }
  if (refusal) {
    quietly([&] { persistence::record_session_exit(*store_, id, std::nullopt); });
    throw TerminalError::other(*refusal);
  }
  try {
    return ssh->open(*this, id, worktree_path, trimmed, false, cols, rows);
  } catch (const TerminalError&) {
    if (std::holds_alternative<owner::JoinTeam>(owner)) dismiss_session_member(id);
    quietly([&] { persistence::record_session_exit(*store_, id, std::nullopt); });
    throw;
  }
}

void TerminalManager::set_ssh_terminals(std::shared_ptr<SshTerminals> terminals) {
  std::lock_guard lock(ssh_mutex_);
  if (!ssh_) ssh_ = std::move(terminals);
}

std::shared_ptr<SshTerminals> TerminalManager::ssh_terminals() {
  std::lock_guard lock(ssh_mutex_);
  if (!ssh_) throw TerminalError::other(std::string(kSshUnavailable));
  return ssh_;
}

void TerminalManager::set_team_membership(std::shared_ptr<teams::TeamMembership> membership) {
  std::lock_guard lock(membership_mutex_);
  if (!membership_) membership_ = std::move(membership);
}

std::shared_ptr<teams::TeamMembership> TerminalManager::team_membership() {
  std::lock_guard lock(membership_mutex_);
  return membership_;
}

void TerminalManager::dismiss_session_member(const std::string& id) {
  if (const auto membership = team_membership()) {
    if (auto failure = membership->dismiss_terminal_member(id)) {
      log::error("vesk_ide_lib::terminal::terminal_manager",
                 "could not dismiss the member of session " + id + ": " + *failure);
    }
  }
}

void TerminalManager::close_terminal(const std::string& id) {
  close_terminal_session(id);
  dismiss_session_member(id);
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
                                                  uint16_t rows,
                                                  const std::optional<std::string>& resume_id) {
  // The session's agents use its worktree's browser page; a start that fails drops the entry.
  browser::OwnerRecord owner_record(owners_, id, browser::page_owner::Workspace{worktree_path});
  const std::optional<HarnessId> harness =
      command ? core::agents::detect_harness_in_text(*command) : std::nullopt;
  agents::AgentMonitorHandle monitor;
  // Set once the session runs in the daemon: its status changes are then kept there too.
  auto in_daemon = std::make_shared<std::atomic<bool>>(false);
  try {
    monitor =
        agents::start_agent_monitor(id, harness, status_keeping_sink(events_, daemon_, in_daemon));
  } catch (const std::system_error& e) {
    throw TerminalError::io(e);
  }
  std::vector<std::pair<std::string, std::string>> session_env;
  if (hub_) session_env = core::agents::hub_session_environment(*hub_, id);
  if (daemon_) {
    session_env.emplace_back("VESK_PTY_DAEMON_DIR",
                             core::fs::to_lossy_utf8(daemon_->folder.native()));
  }
  std::optional<std::string> launch_line = command;
  if (auto codex = codex_launch(id, worktree_path, command)) {
    launch_line = std::move(codex->line);
    session_env.insert(session_env.end(), codex->env.begin(), codex->env.end());
    if (resume_id) monitor.sender->send(agents::monitor_message::CodexSession{*resume_id});
  }
  agents::HubSessionRegistration hub_registration(hub_, id, monitor.sender);

  auto state = std::make_shared<OutputState>(cols, rows);
  const SessionReports reports = session_reports(id, monitor);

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
      try {
        pty = adopt_daemon_session(id, std::move(*attached), state, reports);
      } catch (const std::system_error& e) {  // a session thread did not start
        throw TerminalError::io(e);
      }
      *in_daemon = true;
    }
  }
  if (!pty) {
    if (cols == 0 || rows == 0) throw TerminalError::invalid_size();
    if (!is_folder(worktree_path)) throw TerminalError::missing_working_directory(worktree_path);
    try {
      pty = start_in_process_session(id, in_process_command(shell, worktree_path, session_env),
                                     cols, rows, state, reports);
    } catch (const pty_daemon::DaemonError& e) {
      throw TerminalError::spawn(e);
    } catch (const std::system_error& e) {  // a session thread did not start
      throw TerminalError::io(e);
    }
  }
  if (launch_line) type_launch_line(*pty, *launch_line);
  if (const std::optional<uint32_t> pid = pty->pid()) {
    monitor.sender->send(agents::monitor_message::SetProbe{agents::shell_process_probe(*pid)});
  }

  const TerminalInfo info = enter_session(id, worktree_path, shell.program, command, std::move(pty),
                                          std::move(state), std::move(monitor));
  hub_registration.keep();
  owner_record.keep();
  events_->emit_terminal_created(info);
  return info;
}

TerminalInfo TerminalManager::open_foreign_session(const std::string& id,
                                                   const std::string& worktree_path,
                                                   const std::optional<std::string>& command,
                                                   const std::optional<std::string>& launch_line,
                                                   const std::string& shell_program, uint16_t cols,
                                                   uint16_t rows, const ForeignStart& start) {
  const std::optional<HarnessId> harness =
      command ? core::agents::detect_harness_in_text(*command) : std::nullopt;
  agents::AgentMonitorHandle monitor;
  try {
    monitor = agents::start_agent_monitor(id, harness, events_);
  } catch (const std::system_error& e) {
    throw TerminalError::io(e);
  }
  agents::HubSessionRegistration hub_registration(hub_, id, monitor.sender);
  auto state = std::make_shared<OutputState>(cols, rows);
  std::shared_ptr<SessionPty> pty;
  try {
    pty = start(state, session_reports(id, monitor));
  } catch (const TerminalError&) {
    throw;
  } catch (const std::exception& e) {
    throw TerminalError::spawn(e);
  }
  if (launch_line) type_launch_line(*pty, *launch_line);
  const TerminalInfo info = enter_session(id, worktree_path, shell_program, command, std::move(pty),
                                          std::move(state), std::move(monitor));
  hub_registration.keep();
  events_->emit_terminal_created(info);
  return info;
}

TerminalInfo TerminalManager::open_program_session(const std::string& folder,
                                                   const ShellCommand& program, uint16_t cols,
                                                   uint16_t rows) {
  if (cols == 0 || rows == 0) throw TerminalError::invalid_size();
  if (!is_folder(folder)) throw TerminalError::missing_working_directory(folder);
  const std::string id = core::json::Uuid::v4().to_string();
  agents::AgentMonitorHandle monitor;
  try {
    monitor = agents::start_agent_monitor(id, std::nullopt, events_);
  } catch (const std::system_error& e) {
    throw TerminalError::io(e);
  }
  pty_daemon::SessionCommand command = in_process_command(program, folder, {});
  std::erase_if(command.env, [](const auto& entry) { return entry.first.starts_with("VESK_"); });
  auto state = std::make_shared<OutputState>(cols, rows);
  std::shared_ptr<SessionPty> pty;
  try {
    pty = start_in_process_session(id, command, cols, rows, state, session_reports(id, monitor));
  } catch (const pty_daemon::DaemonError& e) {
    throw TerminalError::spawn(e);
  }
  return enter_session(id, folder, program.program, std::nullopt, std::move(pty), std::move(state),
                       std::move(monitor));
}

std::optional<TerminalManager::CodexLaunch> TerminalManager::codex_launch(
    const std::string& id, const std::string& worktree_path,
    const std::optional<std::string>& command) const {
  const std::optional<agents::CodexTitles> titles = codex_titles_->get();
  if (!titles || !command) return std::nullopt;
  std::optional<std::string> line = agents::codex_tui_launch_line(*command, titles->executable);
  if (!line) return std::nullopt;
  const std::optional<std::filesystem::path> endpoint =
      agents::codex_endpoint_path(titles->endpoint_folder, id);
  if (!endpoint) return std::nullopt;
  // A file left by an earlier run of this id must not be taken for the new server's.
  ::unlink(endpoint->c_str());
  if (!core::fs::is_valid_utf8(endpoint->native())) return std::nullopt;
  return CodexLaunch{
      std::move(*line),
      {{"VESK_CODEX_TITLE_ENDPOINT", endpoint->string()}, {"VESK_CODEX_WORKTREE", worktree_path}}};
}

SessionReports TerminalManager::session_reports(const std::string& id,
                                                const agents::AgentMonitorHandle& monitor) {
  SessionReports reports;
  // Each batch also reaches the agent monitor, which watches for an agent starting or going.
  reports.output = [events = events_, sender = monitor.sender, id](uint32_t seq,
                                                                   std::string bytes) {
    sender->send(agents::monitor_message::Output{bytes});
    events->send_terminal_output(id, seq, std::move(bytes));
  };
  // A screen repeats what the session printed before: the monitor does not take it for output.
  reports.screen = [events = events_, id](uint32_t seq, std::string bytes) {
    events->send_terminal_screen(id, seq, std::move(bytes));
  };
  // Said on the screen as a write that fails at once is.
  reports.input_refused = [events = events_, id](std::string text) {
    events->send_terminal_input_failure(id, TerminalError::io(text).what());
  };
  reports.exit = [events = events_, quitting = quitting_, id](std::optional<int32_t> code) {
    if (!*quitting) events->emit_terminal_exit(id, code);
  };
  reports.lost = [events = events_, quitting = quitting_, id] {
    if (!*quitting) events->emit_terminal_process_lost(id);
  };
  reports.reconnectable = [events = events_, quitting = quitting_, id] {
    if (!*quitting) events->emit_terminal_exit_reconnectable(id, std::nullopt);
  };
  return reports;
}

TerminalInfo TerminalManager::enter_session(const std::string& id, const std::string& worktree_path,
                                            const std::string& shell_program,
                                            const std::optional<std::string>& command,
                                            std::shared_ptr<SessionPty> pty,
                                            std::shared_ptr<OutputState> state,
                                            agents::AgentMonitorHandle monitor,
                                            std::optional<uint32_t> started_at) {
  auto session = std::make_shared<TerminalSession>();
  session->id = id;
  session->worktree_path = worktree_path;
  session->shell = program_display_name(shell_program);
  session->command = command;
  // A session rejoined from the daemon keeps the start its record holds.
  session->started_at = started_at ? *started_at : core::fs::unix_secs_now().secs;
  session->daemon_backed = pty->daemon_backed();
  session->output = std::move(state);
  session->pty = std::move(pty);
  session->monitor = std::move(monitor);
  const TerminalInfo info = terminal_info(*session);
  std::shared_ptr<TerminalSession> replaced;
  {
    std::lock_guard lock(sessions_mutex_);
    auto& entry = sessions_[id];
    replaced = std::move(entry);
    entry = session;
  }
  return info;
}

std::shared_ptr<TerminalSession> TerminalManager::find_session(const std::string& id) {
  {
    std::lock_guard lock(sessions_mutex_);
    auto found = sessions_.find(id);
    if (found != sessions_.end()) return found->second;
  }
  if (ended_record(id)) throw TerminalError::exited();
  throw TerminalError::not_found(id);
}

std::optional<persistence::SessionRecord> TerminalManager::ended_record(const std::string& id) {
  std::lock_guard lock(ended_mutex_);
  auto found = ended_sessions_.find(id);
  if (found == ended_sessions_.end()) return std::nullopt;
  return found->second;
}

std::shared_ptr<std::mutex> TerminalManager::id_lock(const std::string& id) {
  std::lock_guard lock(open_locks_mutex_);
  auto& entry = open_locks_[id];
  if (!entry) entry = std::make_shared<std::mutex>();
  return entry;
}

TerminalInfo TerminalManager::terminal_info(TerminalSession& session) const {
  bool exited;
  std::optional<int32_t> code;
  {
    std::lock_guard lock(session.output->exit_mutex);
    exited = session.output->exited;
    code = session.output->exit_code;
  }
  const auto [harness, status] = session.monitor.state->get();
  TerminalInfo info;
  info.id = session.id;
  info.worktree_path = session.worktree_path;
  info.command = session.command;
  info.shell = session.shell;
  info.started_at = core::fs::UnixSecs{session.started_at};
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
  {
    std::unique_lock lock(sessions_mutex_);
    auto found = sessions_.find(id);
    if (found != sessions_.end()) {
      const auto session = found->second;
      lock.unlock();
      TerminalInfo info = terminal_info(*session);
      // The agent's title is kept in the session's row, not in the live session.
      if (store_) {
        quietly([&] {
          if (const auto row = persistence::read_session_record(*store_, id))
            info.title = row->agent_title;
        });
      }
      return info;
    }
  }
  if (auto record = ended_record(id)) return restorable_info(*record);
  throw TerminalError::not_found(id);
}

std::vector<std::shared_ptr<TerminalSession>> TerminalManager::all_sessions() {
  std::vector<std::shared_ptr<TerminalSession>> sessions;
  std::lock_guard lock(sessions_mutex_);
  for (const auto& [id, session] : sessions_) sessions.push_back(session);
  return sessions;
}

std::vector<TerminalInfo> TerminalManager::list_terminals() {
  std::vector<TerminalInfo> infos;
  std::lock_guard lock(sessions_mutex_);
  for (const auto& [id, session] : sessions_) infos.push_back(terminal_info(*session));
  std::lock_guard ended_lock(ended_mutex_);
  for (const auto& [id, record] : ended_sessions_) {
    if (!sessions_.contains(id)) infos.push_back(restorable_info(record));
  }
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
    throw TerminalError::io(e);
  }
  // Only a lone Ctrl-C or Ctrl-D is an interrupt; the screen sends each as a write of its own.
  if (bytes == "\x03" || bytes == "\x04") {
    session->monitor.sender->send(agents::monitor_message::Interrupt{});
  }
  session->hibernated = false;
}

void TerminalManager::mark_agent_seen(const std::string& id) {
  find_session(id)->monitor.sender->send(agents::monitor_message::Seen{});
}

void TerminalManager::resize_terminal(const std::string& id, uint16_t cols, uint16_t rows) {
  const auto session = find_session(id);
  if (cols == 0 || rows == 0) throw TerminalError::invalid_size();
  try {
    std::lock_guard lock(session->io);
    session->pty->resize(cols, rows);
  } catch (const std::exception& e) {
    throw TerminalError::io(e);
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
  bool redraw = false;
  {
    std::lock_guard lock(state.mutex);
    snapshot.cols = state.cols;
    snapshot.rows = state.rows;
    snapshot.last_seq = state.seq;
    if (!session->daemon_backed) {
      pty_daemon::ViewerSnapshot viewer = pty_daemon::viewer_snapshot(state.buffer);
      snapshot.data = std::move(viewer.text);
      redraw = viewer.alternate_screen && snapshot.running;
    }
  }
  if (!session->daemon_backed) {
    if (redraw) {
      std::lock_guard lock(session->io);
      session->pty->redraw();
    }
    return snapshot;
  }
  // The daemon keeps a daemon session's replay, in the numbering its live output carries, and
  // says the size it was drawn at (it asks a full-screen program to redraw itself).
  try {
    pty_daemon::message::Snapshot kept = pty_daemon::daemon_snapshot(daemon_->folder, id);
    snapshot.data = std::move(kept.data);
    snapshot.last_seq = kept.last_seq;
    if (kept.cols > 0 && kept.rows > 0) {
      snapshot.cols = kept.cols;
      snapshot.rows = kept.rows;
    }
  } catch (const pty_daemon::DaemonError& e) {
    // A running session's screen cannot be drawn without it; an ended one shows empty.
    if (snapshot.running) throw TerminalError::io(e);
  }
  return snapshot;
}

void TerminalManager::close_terminal_session(const std::string& id) {
  const auto held_id = id_lock(id);
  std::lock_guard id_held(*held_id);
  std::shared_ptr<TerminalSession> session;
  {
    std::lock_guard lock(sessions_mutex_);
    auto found = sessions_.find(id);
    if (found != sessions_.end()) session = found->second;
  }
  if (session && is_ssh_path(session->worktree_path)) {
    // The host's session goes first; a failure there leaves everything as it was.
    const TerminalInfo info = terminal_info(*session);
    if (info.running || info.restorable) ssh_terminals()->kill(session->worktree_path, id);
    end_remote_record(id);
    session->output->closing = true;
  }
  if (session) {
    std::lock_guard lock(sessions_mutex_);
    if (auto found = sessions_.find(id); found != sessions_.end() && found->second == session) {
      sessions_.erase(found);
    }
  }
  agents::forget_hub_session(hub_, id);
  if (owners_) owners_->remove(id);
  if (!session) {
    std::optional<persistence::SessionRecord> remote;
    if (auto record = ended_record(id); record && is_ssh_path(record->worktree_path)) {
      remote = std::move(record);
    }
    if (remote) {
      ssh_terminals()->kill(remote->worktree_path, id);
      end_remote_record(id);
      std::lock_guard lock(ended_mutex_);
      ended_sessions_.erase(id);
      return;
    }
    // A session waiting to be restored: its row goes when it was only kept for that.
    std::lock_guard lock(ended_mutex_);
    auto found = ended_sessions_.find(id);
    if (found == ended_sessions_.end()) throw TerminalError::not_found(id);
    if (store_) {
      try {
        persistence::delete_reopen_record(*store_, id);
      } catch (const persistence::AppDatabaseError& e) {
        throw TerminalError::other(e.what());
      }
    }
    ended_sessions_.erase(found);
    return;
  }
  // The program's end is still reported, so that its record ends too.
  end_local_process(*session);
  std::lock_guard lock(session->io);
  session->pty->release();
}

void TerminalManager::end_remote_record(const std::string& id) {
  if (!store_) return;
  try {
    persistence::end_remote_session_record(*store_, id);
  } catch (const persistence::AppDatabaseError& e) {
    throw TerminalError::other(e.what());
  }
}

void TerminalManager::close_terminal_then_notify(const std::string& id) {
  close_terminal_session(id);
  notify_terminal_closed(id);
}

void TerminalManager::notify_terminal_closed(const std::string& id) {
  events_->emit_terminal_closed(id);
}

TerminalInfo TerminalManager::restore_terminal_session(
    const std::string& id, bool skip_permissions,
    const std::map<HarnessId, std::string>& launch_arguments) {
  const auto held_id = id_lock(id);
  std::lock_guard id_held(*held_id);
  std::shared_ptr<TerminalSession> live;
  {
    std::lock_guard lock(sessions_mutex_);
    if (auto found = sessions_.find(id); found != sessions_.end()) live = found->second;
  }
  std::optional<persistence::SessionRecord> record;
  if (live) {
    if (!terminal_info(*live).restorable || !store_) throw not_restorable(id);
    try {
      record = persistence::read_session_record(*store_, id);
    } catch (const persistence::AppDatabaseError&) {
    }
  } else {
    record = ended_record(id);
  }
  if (!record) throw not_restorable(id);
  TerminalInfo info;
  if (is_ssh_path(record->worktree_path)) {
    // The host's session is taken over again as it runs, at the size the tab had.
    const std::shared_ptr<SshTerminals> ssh = ssh_terminals();
    const std::shared_ptr<void> hold = ssh->reserve(record->worktree_path);
    const std::vector<std::string> kept = ssh->host_sessions(record->worktree_path);
    if (std::find(kept.begin(), kept.end(), id) == kept.end()) {
      throw TerminalError::other(
          "The remote terminal no longer exists. Close this tab and open a new terminal.");
    }
    uint16_t cols = 80;
    uint16_t rows = 24;
    if (live) {
      std::lock_guard lock(live->output->mutex);
      cols = live->output->cols;
      rows = live->output->rows;
    }
    info = ssh->open(*this, id, record->worktree_path, record->command, true, cols, rows);
  } else {
    const std::optional<std::string> command =
        restore_command(*record, skip_permissions, launch_arguments);
    info = start_local_session(id, record->worktree_path, command, ShellCommand{record->shell, {}},
                               80, 24, record->resume_id);
  }
  if (store_) quietly([&] { persistence::reopen_session_record(*store_, id); });
  {
    std::lock_guard lock(ended_mutex_);
    ended_sessions_.erase(id);
  }
  give_session_member(id, record->worktree_path, record->harness);
  return info;
}

void TerminalManager::give_session_member(const std::string& id, const std::string& worktree_path,
                                          const std::optional<std::string>& harness) {
  const std::shared_ptr<teams::TeamMembership> membership = team_membership();
  if (!membership) return;
  const std::optional<HarnessId> parsed =
      harness ? core::agents::parse_harness_id(*harness) : std::nullopt;
  if (auto failure = membership->add_terminal_member(id, worktree_path, parsed)) {
    log::error("vesk_ide_lib::terminal::terminal_manager",
               "could not give session " + id + " a member: " + *failure);
  }
}

void TerminalManager::offer_restorable_sessions(const std::set<std::string>& excluded) {
  if (!store_) return;
  std::vector<persistence::SessionRecord> records;
  try {
    records = persistence::list_reopen_session_records(*store_);
  } catch (const persistence::AppDatabaseError&) {
    return;
  }
  std::lock_guard lock(ended_mutex_);
  for (auto& record : records) {
    if (excluded.contains(record.id)) continue;
    const std::string id = record.id;
    ended_sessions_.insert_or_assign(id, std::move(record));
  }
}

bool TerminalManager::terminals_use_worktree(const std::string& worktree_path) {
  for (const auto& session : all_sessions()) {
    if (session->worktree_path != worktree_path) continue;
    const TerminalInfo info = terminal_info(*session);
    if (info.running || info.restorable) return true;
  }
  {
    std::lock_guard lock(ended_mutex_);
    for (const auto& [id, record] : ended_sessions_) {
      if (record.worktree_path == worktree_path) return true;
    }
  }
  if (!store_) return false;
  try {
    for (const auto& record : persistence::list_open_session_records(*store_)) {
      if (record.worktree_path == worktree_path) return true;
    }
  } catch (const persistence::AppDatabaseError&) {
    return true;
  }
  return false;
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
  if (agents::hub_tool_call_running(hub_, id)) {
    throw TerminalError::other("a browser tool is running for this terminal");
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
      // No session was started through it in this run, but one that runs (holding the sessions
      // rejoined at start-up, say) is in use all the same.
      status.state = daemon_answers(*daemon_) ? DaemonState::Connected : DaemonState::Idle;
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
    if (is_ssh_path(session->worktree_path)) {
      // It runs on in its host's daemon; the next start takes it over again.
      if (store_) quietly([&] { persistence::mark_open_at_quit(*store_, session->id); });
    } else if (!keep || !session->daemon_backed) {
      // A kept daemon session lives on unrecorded; the next start rejoins it.
      if (store_) quietly([&] { persistence::mark_open_at_quit(*store_, session->id); });
      end_local_process(*session);
    }
    std::lock_guard lock(session->io);
    session->pty->release();
  }
  if (!keep && daemon_) pty_daemon::shutdown_daemon(*daemon_);
}

}  // namespace vesk::desktop::terminal
