// The work a bot handed to members of its teams, as the bot screens and tools show it: the work
// items read from the team store (current assignments, then archived ones), the rule that gives
// each item its status and decides whether it still shows its terminal, and the records the front
// end receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/agents/agent_status.hpp"
#include "core/fs/unix_secs.hpp"
#include "core/json/json.hpp"
#include "desktop/teams/team_reads.hpp"

namespace vesk::desktop::teams {

enum class BotWorkStatus {
  Queued,
  Waiting,
  Working,
  NeedsYou,
  TurnEnded,
  Done,
  Failed,
  Stopped,
  Disconnected,
  Unknown
};
VESK_JSON_UNIT_ENUM(BotWorkStatus,
    .module("vesk_ide_lib::orchestration::bot_work")
    .variants(VESK_UNIT(Queued), VESK_UNIT(Waiting), VESK_UNIT(Working), VESK_UNIT(NeedsYou),
              VESK_UNIT(TurnEnded), VESK_UNIT(Done), VESK_UNIT(Failed), VESK_UNIT(Stopped),
              VESK_UNIT(Disconnected), VESK_UNIT(Unknown)))

struct BotWorkReport {
  std::string id;
  std::string kind;
  std::string body;
  core::fs::UnixSecs created_at;
  bool has_changes = false;
  bool operator==(const BotWorkReport&) const = default;
};
VESK_JSON_RECORD(BotWorkReport,
    .module("vesk_ide_lib::orchestration::bot_work")
    .fields(VESK_FIELD(id), VESK_FIELD(kind), VESK_FIELD(body), VESK_FIELD(created_at),
            VESK_FIELD(has_changes)
                .doc(" A captured Team change record is available by this report id. No inferred "
                     "file or test status.")))

struct BotWorkItem {
  std::string id;
  std::string member_id;
  std::string role;
  std::string task;
  std::string acceptance;
  std::string team_worktree;
  std::string execution_worktree;
  std::optional<std::string> session_id;
  std::optional<std::string> origin;
  BotWorkStatus status = BotWorkStatus::Unknown;
  std::vector<std::string> depends_on;
  std::vector<BotWorkReport> reports;
  bool operator==(const BotWorkItem&) const = default;
};
VESK_JSON_RECORD(BotWorkItem,
    .module("vesk_ide_lib::orchestration::bot_work")
    .fields(VESK_FIELD(id).doc(" Stable for a task through retries. A member and its terminal can "
                               "be reused for another task."),
            VESK_FIELD(member_id), VESK_FIELD(role), VESK_FIELD(task), VESK_FIELD(acceptance),
            VESK_FIELD(team_worktree), VESK_FIELD(execution_worktree),
            VESK_FIELD(session_id)
                .doc(" A current terminal that can be opened, never a historical assignment's "
                     "reused terminal."),
            VESK_FIELD(origin), VESK_FIELD(status), VESK_FIELD(depends_on),
            VESK_FIELD(reports)))

// A report of a work item as the store reads it.
struct WorkReport {
  std::string id;
  MessageKind kind = MessageKind::Done;
  std::string body;
  uint32_t created_at = 0;
  bool has_changes = false;
  // Written by the member's present session.
  bool current_session = false;
  bool operator==(const WorkReport&) const = default;
};

// One assignment of a bot's worker: current (from the member row) or archived.
struct WorkItem {
  std::string id;
  std::string member_id;
  std::string role;
  std::string task;
  std::string acceptance;
  std::string team_worktree;
  std::string execution_worktree;
  std::optional<std::string> session_id;
  std::optional<std::string> origin;
  std::optional<TaskState> task_state;
  std::optional<DispatchState> dispatch_state;
  bool archived = false;
  std::vector<std::string> depends_on;
  // Some task it waits for is not done.
  bool waiting = false;
  // Newest first.
  std::vector<WorkReport> reports;
  bool operator==(const WorkItem&) const = default;
};

// The state of a worker's terminal session as the host reports it.
struct WorkerSessionState {
  enum class Kind {
    Running,       // with `status`, or none when the session shows no agent status
    Disconnected,  // not running, but a restorable session of an SSH worktree
    NotRunning,
    Missing,       // no such session, or one of another worktree
  };
  Kind kind = Kind::Missing;
  std::optional<core::agents::AgentStatus> status;
};

// Whether the host is asked for the item's session state: it has a session, its worker is in
// charge and its task is past pending. Otherwise the state counts as missing.
bool needs_session_state(const WorkItem& item);

// The item's status and whether it keeps its session id (first matching rule wins).
std::pair<BotWorkStatus, bool> bot_work_status(const WorkItem& item,
                                               const WorkerSessionState& session);

// The item as the front end sees it, with its status; the session id only when kept.
BotWorkItem to_bot_work_item(const WorkItem& item, const WorkerSessionState& session);

// The bot's work, under the team lock: current assignments of members directly under one of the
// bot's members (newest first), then at most 100 archived ones (newest first); with `origin`
// only those of that origin. Each item heard at an origin of this bot carries its newest 5
// reports of that assignment and origin (an archived item without live ones, its copies).
std::vector<WorkItem> load_bot_work_items(TeamService& service, std::string_view bot_id,
                                          const std::optional<std::string>& origin);

// A report body as bots see it: control characters other than tab and line feed left out, at
// most 800 kept characters, and "…" when more would have been kept.
std::string cut_report_body(std::string_view body);

}  // namespace vesk::desktop::teams
