// The terminal manager: every terminal session of the desktop program, live ones by id, and the
// operations the terminal commands stand on (open, find, info, write, resize, snapshot, close,
// hibernate, list, the daemon's status and the quit step).
//
// A local session runs in the terminal daemon when the host exists and `ptyDaemon` is on, else in
// a pseudo-terminal inside this process (TERM=xterm-256color). With an app database, a terminal
// opened for the team gets its terminal_sessions row, and the manager's reports go through a
// session recorder that records exits, harnesses and resume ids there. The table lock is held only
// for one lookup, insert or removal; no call out happens while it is held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/agents/hook_hub.hpp"
#include "desktop/agents/session_recorder.hpp"
#include "desktop/browser/browser_owners.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/persistence/terminal_sessions.hpp"
#include "desktop/teams/team_membership.hpp"
#include "desktop/terminal/session_pty.hpp"
#include "desktop/terminal/shell_command.hpp"
#include "desktop/terminal/ssh_terminals.hpp"
#include "desktop/terminal/terminal_error.hpp"
#include "desktop/terminal/terminal_event_sink.hpp"
#include "desktop/terminal/terminal_records.hpp"
#include "desktop/terminal/terminal_session.hpp"
#include "pty_daemon/desktop_calls.hpp"

namespace vesk::desktop::terminal {

// The start a session record holds, when it fits the front end's seconds.
std::optional<uint32_t> recorded_start(const persistence::SessionRecord& record);

// The session's place in the agent team.
namespace owner {
struct Member {
  std::string member_id;
  // Set by a worker launch: the worktree it opens the member's terminal in. An SSH terminal
  // binds only to a member of its worktree, its worker's worktree or this one.
  std::optional<std::string> launch_worktree;
};
struct JoinTeam {};
struct Standalone {};
}  // namespace owner
using TerminalOwner = std::variant<owner::Member, owner::JoinTeam, owner::Standalone>;

class TerminalManager {
 public:
  // `store` may be null (no records); `codex_titles` is shared with the recorder.
  TerminalManager(std::function<ShellCommand()> shell_source,
                  std::shared_ptr<TerminalEventSink> events,
                  std::shared_ptr<pty_daemon::DaemonHost> daemon,
                  std::shared_ptr<persistence::AppDatabase> store = nullptr,
                  std::shared_ptr<agents::CodexTitlesHolder> codex_titles = nullptr);
  // The Codex endpoint folder and executable, shared with the recorder.
  const std::shared_ptr<agents::CodexTitlesHolder>& codex_titles() const { return codex_titles_; }
  ~TerminalManager();
  TerminalManager(const TerminalManager&) = delete;
  TerminalManager& operator=(const TerminalManager&) = delete;

  // Opens a terminal in a local worktree and announces it. Throws TerminalError.
  TerminalInfo open_terminal(const std::string& id, const std::string& worktree_path,
                             const std::optional<std::string>& command, uint16_t cols,
                             uint16_t rows, const TerminalOwner& owner);
  TerminalInfo open_terminal_with_new_id(const std::string& worktree_path,
                                         const std::optional<std::string>& command, uint16_t cols,
                                         uint16_t rows, const TerminalOwner& owner);

  // Starts `program` with its arguments as they are (no shell, nothing typed) on a
  // pseudo-terminal of this process in `folder`, under a new id, with this process's environment
  // less every VESK_* variable. A background session: no record, no team, no tab announced.
  // Throws TerminalError.
  TerminalInfo open_program_session(const std::string& folder, const ShellCommand& program,
                                    uint16_t cols, uint16_t rows);

  // Starts a session whose pseudo-terminal lives elsewhere (a host's terminal daemon) and
  // announces it: the agent monitor of the harness `command` names and the hub registration are
  // made here, `start` gives the pseudo-terminal over the session's output state and reports,
  // and `launch_line` (when given) is typed into it. The pid is a host's: no local probe.
  // Throws TerminalError; `start` may throw its own, and any other failure of it is its text.
  using ForeignStart =
      std::function<std::shared_ptr<SessionPty>(std::shared_ptr<OutputState>, SessionReports)>;
  TerminalInfo open_foreign_session(const std::string& id, const std::string& worktree_path,
                                    const std::optional<std::string>& command,
                                    const std::optional<std::string>& launch_line,
                                    const std::string& shell_program, uint16_t cols, uint16_t rows,
                                    const ForeignStart& start);
  const std::shared_ptr<const core::agents::Hub>& hook_hub() const { return hub_; }

  // A live session; an id known only as ended fails with Exited, any other with NotFound.
  std::shared_ptr<TerminalSession> find_session(const std::string& id);
  TerminalInfo terminal_info(TerminalSession& session) const;
  TerminalInfo terminal_info_by_id(const std::string& id);
  std::vector<TerminalInfo> list_terminals();

  void write_session_input(const std::string& id, std::string_view bytes);
  void resize_terminal(const std::string& id, uint16_t cols, uint16_t rows);
  // Tells the session's agent monitor that the user has seen the session.
  void mark_agent_seen(const std::string& id);
  TerminalSnapshot terminal_snapshot(const std::string& id);
  // Removes the session and ends its program when it still runs. The session's team member, if
  // any, stays (a member's own dismissal closes its terminal this way).
  void close_terminal_session(const std::string& id);
  // The close another part of the program makes on its own: close_terminal_session, then the
  // close is announced (notify_terminal_closed). A failed close announces nothing.
  void close_terminal_then_notify(const std::string& id);
  // Announces that a session is closed: its title is no longer followed, the orchestration
  // forgets it and the screen drops its tab (`terminal-closed`).
  void notify_terminal_closed(const std::string& id);
  // The close the person asks for: close_terminal_session, then the member that held the session
  // leaves its team (a failure of that is logged; the close still succeeded).
  void close_terminal(const std::string& id);
  // Starts an ended session that waits to be restored again under its id, from its record: a
  // plain shell, or its agent's launch line with the agent's resume arguments.
  TerminalInfo restore_terminal_session(const std::string& id, bool skip_permissions,
                                        const std::map<HarnessId, std::string>& launch_arguments);
  // Offers the recorded sessions marked to reopen that can be restored (remote, or an agent with
  // a resume id), except `excluded` (one-task workers' terminals).
  void offer_restorable_sessions(const std::set<std::string>& excluded);
  // Start-up: reconciles the running terminal_sessions rows with the sessions the daemon still
  // holds. Surviving sessions are attached again (their kept hook events replayed to the agent
  // monitor), rows whose session is gone are ended and marked to reopen, sessions the daemon
  // started for an outside caller are shown and adopted, unclaimed daemon sessions are killed,
  // and the rows kept to reopen are offered. Rows of `one_task_session_ids` are left alone.
  // Failures are written to standard error ("vesk: ..."); the start goes on in any case. A daemon
  // that lives but answers late is asked again for at most `late_daemon_wait` in all; the rows it
  // still did not answer for are left as they are, for the next start.
  void rejoin_terminals(const std::set<std::string>& one_task_session_ids,
                        std::chrono::milliseconds late_daemon_wait = kLateDaemonWait);
  static constexpr std::chrono::milliseconds kLateDaemonWait{60000};

  // Whether a terminal still uses the worktree: a session running (hibernated included) or
  // restorable there, one waiting to be restored, or a running session record. Records that
  // cannot be read count as in use.
  bool terminals_use_worktree(const std::string& worktree_path);

  // Has the daemon freeze a running daemon session; refused with the reason otherwise.
  void hibernate_terminal_session(const std::string& id);

  DaemonStatus daemon_status();
  std::optional<uint32_t> daemon_memory_mib();

  // What the quit step does with daemon sessions: keep them running, or end them.
  void prepare_quit(bool keep_sessions);
  // The quit step: keeps or ends the sessions and, when ending, shuts the daemon down. Afterwards
  // links that close because the program ends are not exits: nothing more is reported.
  void close_sessions_at_quit();

  // The hook hub that sessions register with and take their hub variables from; set once at
  // start-up, before the first session.
  void set_hook_hub(std::shared_ptr<const core::agents::Hub> hub) { hub_ = std::move(hub); }
  // Where each local session's worktree is recorded as its browser page owner.
  void set_browser_owners(std::shared_ptr<browser::BrowserOwners> owners) {
    owners_ = std::move(owners);
  }
  // How terminals join teams; set once at start-up (a later one is dropped). Until then a
  // terminal opened for a member or to join a team is refused with "the team is not ready".
  void set_team_membership(std::shared_ptr<teams::TeamMembership> membership);
  // How terminals of SSH worktrees are reached; set once at start-up (a later one is dropped).
  // Until then every SSH worktree path is refused with "SSH worktrees are not available".
  void set_ssh_terminals(std::shared_ptr<SshTerminals> terminals);

  pty_daemon::DaemonHost* daemon() const { return daemon_.get(); }
  const std::shared_ptr<persistence::AppDatabase>& store() const { return store_; }

 private:
  // `resume_id`, when given, reaches the agent monitor of a Codex session.
  TerminalInfo start_local_session(const std::string& id, const std::string& worktree_path,
                                   const std::optional<std::string>& command,
                                   const ShellCommand& shell, uint16_t cols, uint16_t rows,
                                   const std::optional<std::string>& resume_id = std::nullopt);
  // A Codex command runs through the program's own wrapper, which publishes the app server's
  // endpoint for the title follower: the line to type and the variables that name the endpoint.
  struct CodexLaunch {
    std::string line;
    std::vector<std::pair<std::string, std::string>> env;
  };
  std::optional<CodexLaunch> codex_launch(const std::string& id, const std::string& worktree_path,
                                          const std::optional<std::string>& command) const;
  // The reports of a session's threads: output to the monitor and the screen, exit to the sink.
  SessionReports session_reports(const std::string& id, const agents::AgentMonitorHandle& monitor);
  // Enters a started session into the table (replacing one under the same id); answers its info.
  TerminalInfo enter_session(const std::string& id, const std::string& worktree_path,
                             const std::string& shell_program,
                             const std::optional<std::string>& command,
                             std::shared_ptr<SessionPty> pty, std::shared_ptr<OutputState> state,
                             agents::AgentMonitorHandle monitor,
                             std::optional<uint32_t> started_at = std::nullopt);
  // The SSH worktrees' road, or TerminalError "SSH worktrees are not available".
  std::shared_ptr<SshTerminals> ssh_terminals();
  // Opens a terminal of an SSH worktree on its host; the id's lock is held throughout.
  TerminalInfo open_ssh_terminal(const std::string& id, const std::string& worktree_path,
                                 const std::optional<std::string>& command, uint16_t cols,
                                 uint16_t rows, const TerminalOwner& owner);
  // Ends a remote session's row; a database failure is TerminalError (Other).
  void end_remote_record(const std::string& id);
  // Start-up: the running rows of SSH worktrees, taken over again where their host still keeps
  // the session; the others end and wait to be restored.
  void rejoin_ssh_terminals(const std::vector<persistence::SessionRecord>& records,
                            const std::set<std::string>& one_task_session_ids);
  // Why a recorded session was not attached again: the text, and whether the daemon lived but
  // still answered late when the wait ran out.
  struct RejoinFailure {
    std::string text;
    bool daemon_late = false;
  };
  // Attaches to the daemon's session of a running row, asking a daemon that answers late again
  // until `deadline`.
  std::optional<RejoinFailure> reattach_recorded_session(
      const persistence::SessionRecord& record, std::chrono::steady_clock::time_point deadline);
  // Finds or adds the team member of a session that runs again (none without the team); a
  // refusal is logged.
  void give_session_member(const std::string& id, const std::string& worktree_path,
                           const std::optional<std::string>& harness);
  // Ends the row and marks it to reopen; failures ignored.
  void mark_and_end(const std::string& id);
  std::vector<std::shared_ptr<TerminalSession>> all_sessions();
  // The lock that serialises closing and restoring one id.
  std::shared_ptr<std::mutex> id_lock(const std::string& id);
  std::optional<persistence::SessionRecord> ended_record(const std::string& id);

  std::function<ShellCommand()> shell_source_;
  std::shared_ptr<TerminalEventSink> events_;
  std::shared_ptr<pty_daemon::DaemonHost> daemon_;
  std::shared_ptr<persistence::AppDatabase> store_;
  std::shared_ptr<agents::CodexTitlesHolder> codex_titles_;
  std::shared_ptr<const core::agents::Hub> hub_;
  std::shared_ptr<browser::BrowserOwners> owners_;
  std::shared_ptr<teams::TeamMembership> team_membership();
  // Dismisses the member that holds the session; a failure is logged.
  void dismiss_session_member(const std::string& id);
  std::mutex membership_mutex_;
  std::shared_ptr<teams::TeamMembership> membership_;
  std::mutex ssh_mutex_;
  std::shared_ptr<SshTerminals> ssh_;
  std::mutex sessions_mutex_;
  std::map<std::string, std::shared_ptr<TerminalSession>> sessions_;
  // Records of sessions that do not run but wait to be restored.
  std::mutex ended_mutex_;
  std::map<std::string, persistence::SessionRecord> ended_sessions_;
  std::mutex open_locks_mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>> open_locks_;
  std::atomic<bool> keep_sessions_at_quit_{false};
  // Set by the quit step; session threads then report no exit.
  std::shared_ptr<std::atomic<bool>> quitting_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vesk::desktop::terminal
