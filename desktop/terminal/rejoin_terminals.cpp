// Rejoining at start-up: the terminal_sessions rows that were running when the program last
// ended, set against the sessions the daemon still holds.

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/agents/harness.hpp"
#include "core/fs/unix_secs.hpp"
#include "core/json/json.hpp"
#include "desktop/agents/hub_session.hpp"
#include "desktop/log/log.hpp"
#include "desktop/persistence/terminal_sessions.hpp"
#include "desktop/terminal/kept_agent_status.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/error.hpp"

namespace vesk::desktop::terminal {
namespace {

constexpr std::string_view kSshPrefix = "vesk-ssh:";

constexpr auto kLateDaemonPause = std::chrono::milliseconds(200);

using Clock = std::chrono::steady_clock;

// The ids the daemon holds, asked again while its process lives and it does not answer, until
// `deadline`; none when the daemon is gone or still did not answer.
std::optional<std::vector<std::string>> held_sessions(pty_daemon::DaemonHost& daemon,
                                                      Clock::time_point deadline) {
  for (;;) {
    if (auto listed = pty_daemon::list_daemon_sessions(daemon)) return listed;
    if (!pty_daemon::lock_daemon_folder(daemon.folder) || Clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(kLateDaemonPause);
  }
}

// One line on standard error: the failure of one session, the only trace it leaves.
void print_failure(std::string_view beginning, const std::string& id, const std::string& text) {
  const std::string line = std::string(beginning) + id + ": " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A statement whose failure only leaves its effect missing.
template <class Body>
void ignoring_failure(Body&& body) {
  try {
    body();
  } catch (const persistence::AppDatabaseError&) {
  }
}

template <class Read>
auto records_or_none(Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const persistence::AppDatabaseError&) {
    return {};
  }
}

}  // namespace

void TerminalManager::mark_and_end(const std::string& id) {
  if (!store_) return;
  ignoring_failure([&] { persistence::mark_open_at_quit(*store_, id); });
  ignoring_failure([&] { persistence::record_session_exit(*store_, id, std::nullopt); });
}

std::optional<TerminalManager::RejoinFailure> TerminalManager::reattach_recorded_session(
    const persistence::SessionRecord& record, Clock::time_point deadline) {
  if (!daemon_) return RejoinFailure{"the daemon is off"};
  std::optional<pty_daemon::DaemonAttachment> attached;
  // A daemon that answers late is asked again while its process lives.
  while (!attached) {
    try {
      attached = pty_daemon::attach_daemon_session(daemon_->folder, record.id, 80, 24);
    } catch (const pty_daemon::DaemonError& e) {
      const bool late = pty_daemon::daemon_answers_late(daemon_->folder, e);
      if (!late || Clock::now() >= deadline) {
        return RejoinFailure{late ? "the daemon did not answer in time"
                                  : "the daemon does not run the session",
                             late};
      }
      std::this_thread::sleep_for(kLateDaemonPause);
    }
  }
  const std::optional<HarnessId> harness =
      record.harness ? core::agents::parse_harness_id(*record.harness) : std::nullopt;
  agents::AgentMonitorHandle monitor;
  try {
    monitor = agents::start_agent_monitor(
        record.id, harness,
        status_keeping_sink(events_, daemon_, std::make_shared<const std::atomic<bool>>(true)));
  } catch (const std::system_error& e) {
    // Dropping the attachment closes its link; the session stays in the daemon.
    return RejoinFailure{TerminalError::io(e).what()};
  }
  if (harness == HarnessId::Codex && record.resume_id) {
    if (const auto titles = codex_titles_->get()) {
      const auto endpoint = agents::codex_endpoint_path(titles->endpoint_folder, record.id);
      if (endpoint && agents::codex_endpoint_ready(*endpoint)) {
        monitor.sender->send(agents::monitor_message::CodexSession{*record.resume_id});
      }
    }
  }
  agents::HubSessionRegistration hub_registration(hub_, record.id, monitor.sender);
  // Its agents keep their worktree's browser page, as when the session was created.
  browser::OwnerRecord owner_record(owners_, record.id,
                                    browser::page_owner::Workspace{record.worktree_path});
  // The session is in the table before the kept events reach its monitor: a status they give is
  // then judged against a session that runs. Its output and exit wait until the kept events are
  // handed on, so that the monitor takes them in their order.
  ReportsGate gate;
  // Nothing is typed: the shell runs already. The session keeps the size its daemon terminal
  // has, which its snapshot reports.
  auto state = std::make_shared<OutputState>(attached->size->cols, attached->size->rows);
  const std::optional<uint32_t> pid = attached->pid;
  std::shared_ptr<SessionPty> pty = adopt_daemon_session(
      record.id, std::move(*attached), state, gate.hold(session_reports(record.id, monitor)));
  enter_session(record.id, record.worktree_path, record.shell, record.command, std::move(pty),
                std::move(state), monitor, recorded_start(record));
  hub_registration.keep();
  owner_record.keep();
  // The events the daemon kept, oldest first: the statuses this program had kept there (of
  // which the last one counts, and is kept anew once the monitor takes it), and the hook events
  // that arrived while no program listened.
  const std::vector<pty_daemon::PendingEvent> kept_events =
      pty_daemon::take_pending_events(daemon_->folder, record.id);
  size_t last_status = kept_events.size();
  for (size_t i = 0; i < kept_events.size(); ++i) {
    if (read_kept_status(kept_events[i])) last_status = i;
  }
  for (size_t i = 0; i < kept_events.size(); ++i) {
    const pty_daemon::PendingEvent& event = kept_events[i];
    if (auto kept = read_kept_status(event)) {
      if (i == last_status) monitor.sender->send(std::move(*kept));
      continue;
    }
    const std::optional<HarnessId> event_harness = core::agents::parse_harness_id(event.harness);
    if (!event_harness) continue;
    try {
      monitor.sender->send(
          agents::monitor_message::Hook{core::json::parse(event.payload), *event_harness});
    } catch (const core::json::Error&) {
    }
  }
  if (pid) {
    monitor.sender->send(agents::monitor_message::SetProbe{agents::shell_process_probe(*pid)});
  }
  gate.open();
  return std::nullopt;
}

void TerminalManager::rejoin_ssh_terminals(const std::vector<persistence::SessionRecord>& records,
                                           const std::set<std::string>& one_task_session_ids) {
  std::shared_ptr<SshTerminals> ssh;
  {
    std::lock_guard lock(ssh_mutex_);
    ssh = ssh_;
  }
  // The rows by host, so that each host is asked once for the sessions it keeps.
  std::map<std::string, std::vector<const persistence::SessionRecord*>> by_host;
  for (const persistence::SessionRecord& record : records) {
    if (one_task_session_ids.contains(record.id)) continue;
    if (!record.worktree_path.starts_with(kSshPrefix)) continue;
    const std::optional<std::string> host = ssh ? ssh->host_of(record.worktree_path) : std::nullopt;
    if (!host) {
      mark_and_end(record.id);
      continue;
    }
    by_host[*host].push_back(&record);
  }
  // Hosts where team members work, without sessions to take over: connected now all the same.
  if (ssh) {
    std::set<std::string> connected;
    for (const std::string& worktree :
         records_or_none([&] { return persistence::list_remote_team_worktrees(*store_); })) {
      const std::optional<std::string> host = ssh->host_of(worktree);
      if (!host || by_host.contains(*host) || !connected.insert(*host).second) continue;
      ssh->connect(worktree);
    }
  }
  for (const auto& [host, rows] : by_host) {
    std::set<std::string> kept;
    try {
      const std::vector<std::string> listed = ssh->host_sessions(rows.front()->worktree_path);
      kept.insert(listed.begin(), listed.end());
    } catch (const TerminalError&) {
      // An unreachable host keeps nothing this start can take over.
    }
    for (const persistence::SessionRecord* record : rows) {
      if (!kept.contains(record->id)) {
        mark_and_end(record->id);
        continue;
      }
      try {
        const auto held_id = id_lock(record->id);
        std::lock_guard id_held(*held_id);
        ssh->open(*this, record->id, record->worktree_path, record->command, true, 80, 24);
      } catch (const TerminalError& e) {
        print_failure("vesk: could not rejoin remote session ", record->id, e.what());
        mark_and_end(record->id);
        continue;
      }
      try {
        persistence::clear_open_at_quit(*store_, record->id);
      } catch (const persistence::AppDatabaseError& e) {
        log::error("vesk_ide_lib::terminal::terminal_manager",
                   "Could not record reattached terminal " + record->id + ": " + e.what());
      }
    }
  }
}

void TerminalManager::rejoin_terminals(const std::set<std::string>& one_task_session_ids,
                                       std::chrono::milliseconds late_daemon_wait) {
  // One wait for a late daemon, for the whole start: each session does not wait anew.
  const Clock::time_point deadline = Clock::now() + late_daemon_wait;
  // A daemon of another release is ended when it holds no session; one that does keeps running.
  if (daemon_ && !pty_daemon::daemon_version_is_current(*daemon_)) {
    const auto held = pty_daemon::list_daemon_sessions(*daemon_);
    if (held && held->empty()) pty_daemon::shutdown_daemon(*daemon_);
  }
  if (!store_) return;

  const std::vector<persistence::SessionRecord> records =
      records_or_none([&] { return persistence::list_open_session_records(*store_); });
  std::vector<std::string> daemon_ids;
  // A daemon that lives but does not say what it holds, or that still answered late for a session
  // when the wait ran out: its sessions and their rows (from there on) are left as they are, for
  // the next start.
  bool daemon_silent = false;
  if (daemon_) {
    if (auto listed = held_sessions(*daemon_, deadline)) {
      daemon_ids = std::move(*listed);
    } else {
      daemon_silent = pty_daemon::lock_daemon_folder(daemon_->folder);
    }
  }
  const std::set<std::string> held(daemon_ids.begin(), daemon_ids.end());
  // Whether the daemon still holds the session (or cannot be asked while it lives): its row is
  // never ended then.
  const auto still_held = [&](const std::string& id) {
    const auto listed = held_sessions(*daemon_, Clock::now());
    return listed ? std::find(listed->begin(), listed->end(), id) != listed->end()
                  : pty_daemon::lock_daemon_folder(daemon_->folder);
  };

  for (const persistence::SessionRecord& record : records) {
    if (one_task_session_ids.contains(record.id)) continue;
    if (record.worktree_path.starts_with(kSshPrefix)) continue;  // below, by host
    if (daemon_silent) continue;
    if (!held.contains(record.id)) {
      mark_and_end(record.id);
      continue;
    }
    if (const auto failure = reattach_recorded_session(record, deadline)) {
      print_failure("vesk: could not rejoin session ", record.id, failure->text);
      if (failure->daemon_late) {
        daemon_silent = true;
        continue;
      }
      if (!still_held(record.id)) {
        ignoring_failure(
            [&] { persistence::record_session_exit(*store_, record.id, std::nullopt); });
      }
    }
  }

  rejoin_ssh_terminals(records, one_task_session_ids);

  // Sessions started outside the program (`--pty-session`) are shown and adopted.
  std::set<std::string> adopted;
  if (daemon_ && !daemon_silent) {
    for (const pty_daemon::OutsideSession& outside :
         pty_daemon::list_outside_sessions(*daemon_).value_or(
             std::vector<pty_daemon::OutsideSession>{})) {
      if (daemon_silent) break;
      persistence::SessionRecord record;
      record.id = outside.id;
      record.worktree_path = outside.cwd;
      record.shell = outside.program;
      record.started_at = core::fs::unix_seconds_now();
      ignoring_failure([&] { persistence::insert_session_record(*store_, record); });
      if (const auto failure = reattach_recorded_session(record, deadline)) {
        print_failure("vesk: could not show session ", record.id, failure->text);
        daemon_silent = failure->daemon_late;
        ignoring_failure(
            [&] { persistence::record_session_exit(*store_, record.id, std::nullopt); });
        continue;
      }
      pty_daemon::adopt_outside_session(*daemon_, record.id);
      adopted.insert(record.id);
    }
  }

  // Daemon sessions nobody claims. A row that failed to reattach keeps its session.
  std::set<std::string> claimed = adopted;
  for (const persistence::SessionRecord& record : records) claimed.insert(record.id);
  std::vector<std::string> orphans;
  for (const std::string& id : daemon_ids) {
    if (!claimed.contains(id)) orphans.push_back(id);
  }
  if (daemon_ && !daemon_silent && !orphans.empty()) {
    pty_daemon::kill_daemon_sessions(*daemon_, orphans);
  }

  // Every session that runs, or waits to be restored, has its place on the team map: one whose
  // member is gone (or that never had one, as an adopted session) gets a member of its own.
  const std::vector<persistence::SessionRecord> running =
      records_or_none([&] { return persistence::list_open_session_records(*store_); });
  const std::vector<persistence::SessionRecord> reopen =
      records_or_none([&] { return persistence::list_reopen_session_records(*store_); });
  for (const auto* list : {&running, &reopen}) {
    for (const persistence::SessionRecord& record : *list) {
      if (one_task_session_ids.contains(record.id)) continue;
      give_session_member(record.id, record.worktree_path, record.harness);
    }
  }
  offer_restorable_sessions(one_task_session_ids);
}

}  // namespace vesk::desktop::terminal
