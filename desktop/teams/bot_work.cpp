#include "desktop/teams/bot_work.hpp"

#include <algorithm>

#include "core/text/utf8.hpp"
#include "desktop/teams/work_origin.hpp"

namespace vesk::desktop::teams {
namespace {

namespace sqlite = core::sqlite;
using core::agents::AgentStatus;

constexpr int kArchivedItems = 100;
constexpr int kReportsPerItem = 5;
constexpr int kStoredBodyCharacters = 1600;
constexpr size_t kShownBodyCharacters = 800;

constexpr std::string_view kCurrentItems =
    "SELECT COALESCE(w.work_item_id, w.id), w.id, w.role, w.task, w.acceptance, w.worktree, "
    "CASE WHEN w.task_state = 'pending' THEN w.worktree "
    "ELSE COALESCE(w.execution_worktree, w.worktree) END, "
    "w.session_id, w.notify_session, w.task_state, w.dispatch_state, 0 "
    "FROM team_members w JOIN team_members p ON p.id = w.parent_id "
    "WHERE p.kind = 'bot' AND p.bot_id = ?1 AND w.task_state IS NOT NULL AND w.task <> '' "
    "AND (?2 IS NULL OR w.notify_session = ?2) ORDER BY w.rowid DESC";
constexpr std::string_view kArchivedItemsSelect =
    "SELECT h.id, h.member_id, h.role, h.task, h.acceptance, h.team_worktree, "
    "h.execution_worktree, NULL, h.origin, h.task_state, NULL, 1 "
    "FROM team_work_history h JOIN team_members p ON p.id = h.owner_id "
    "WHERE p.kind = 'bot' AND p.bot_id = ?1 AND (?2 IS NULL OR h.origin = ?2) "
    "ORDER BY h.rowid DESC LIMIT ?3";
constexpr std::string_view kDependencies =
    "SELECT d.depends_on, COALESCE(p.task_state = 'done', 0) FROM team_dependencies d "
    "JOIN team_members p ON p.id = d.depends_on WHERE d.member_id = ?1 ORDER BY d.rowid";
constexpr std::string_view kReports =
    "SELECT m.id, m.kind, substr(m.body, 1, ?4), m.created_at, "
    "EXISTS(SELECT 1 FROM team_turn_changes c WHERE c.message_id = m.id), "
    "COALESCE(m.report_session = ?3, 0) FROM team_messages m "
    "WHERE m.work_item_id = ?1 AND m.report_origin = ?2 "
    "AND m.kind IN ('done', 'failed', 'noReport', 'needsYou') "
    "ORDER BY m.created_at DESC, m.rowid DESC LIMIT ?5";
constexpr std::string_view kArchivedReports =
    "SELECT id, kind, body, created_at, 0, 0 FROM team_work_archived_reports "
    "WHERE assignment_id = ?1 ORDER BY created_at DESC, source_order DESC";

WorkItem read_work_item_row(const sqlite::Statement& row) {
  WorkItem item;
  item.id = row.text(0);
  item.member_id = row.text(1);
  item.role = row.text(2);
  item.task = row.text(3);
  item.acceptance = row.text(4);
  item.team_worktree = row.text(5);
  item.execution_worktree = row.text(6);
  item.session_id = row.optional_text(7);
  item.origin = row.optional_text(8);
  item.task_state = parse_task_state(row.text(9));
  if (auto dispatch = row.optional_text(10)) item.dispatch_state = parse_dispatch_state(*dispatch);
  item.archived = row.flag(11);
  return item;
}

void read_reports(sqlite::Statement& rows, std::vector<WorkReport>& reports) {
  while (rows.step()) {
    std::optional<MessageKind> kind = parse_message_kind(rows.text(1));
    if (!kind) continue;
    const int64_t created_at = rows.int64(3);
    reports.push_back(WorkReport{
        rows.text(0), *kind, cut_report_body(rows.text(2)),
        static_cast<uint32_t>(std::clamp<int64_t>(created_at, 0, UINT32_MAX)), rows.flag(4),
        rows.flag(5)});
  }
}

// The newest report of the current session, if any.
const WorkReport* newest_current_report(const WorkItem& item) {
  for (const WorkReport& report : item.reports) {
    if (report.current_session) return &report;
  }
  return nullptr;
}

}  // namespace

std::string cut_report_body(std::string_view body) {
  std::string kept;
  size_t count = 0;
  size_t pos = 0;
  while (pos < body.size()) {
    const size_t start = pos;
    const std::optional<char32_t> c = core::text::next_code_point(body, pos);
    // An ill-formed byte is kept as one character, as it was read.
    if (!c || *c == U'\t' || *c == U'\n' || !core::text::is_control(*c)) {
      if (count == kShownBodyCharacters) return kept + "\u2026";
      kept.append(body.substr(start, pos - start));
      ++count;
    }
  }
  return kept;
}

bool needs_session_state(const WorkItem& item) {
  return item.session_id.has_value() && item.dispatch_state == DispatchState::Running &&
         item.task_state != TaskState::Pending;
}

std::pair<BotWorkStatus, bool> bot_work_status(const WorkItem& item,
                                               const WorkerSessionState& session) {
  using Kind = WorkerSessionState::Kind;
  // The session id stays, whatever the task's state, while a worker in charge of a current task
  // that is not pending shows an agent status or can be reconnected.
  const bool keep = !item.archived && item.task_state != TaskState::Pending &&
                    item.dispatch_state == DispatchState::Running &&
                    ((session.kind == Kind::Running && session.status.has_value()) ||
                     session.kind == Kind::Disconnected);
  if (item.task_state == TaskState::Done) return {BotWorkStatus::Done, keep};
  if (item.task_state == TaskState::Failed) return {BotWorkStatus::Failed, keep};
  if (item.task_state == TaskState::Cancelled) return {BotWorkStatus::Stopped, keep};
  if (item.archived ||
      (item.task_state == TaskState::Running && item.dispatch_state == DispatchState::Stopped)) {
    return {BotWorkStatus::Stopped, false};
  }
  if (item.task_state == TaskState::Pending) {
    return {item.waiting ? BotWorkStatus::Waiting : BotWorkStatus::Queued, false};
  }
  if (!item.task_state) return {BotWorkStatus::Unknown, keep};

  // Running: by the session.
  switch (session.kind) {
    case Kind::Running: {
      if (session.status == AgentStatus::Working) return {BotWorkStatus::Working, keep};
      if (session.status == AgentStatus::NeedsYou) return {BotWorkStatus::NeedsYou, keep};
      const WorkReport* report = newest_current_report(item);
      if (report != nullptr && report->kind == MessageKind::NoReport) {
        return {BotWorkStatus::TurnEnded, keep};
      }
      return {BotWorkStatus::Unknown, keep};
    }
    case Kind::Disconnected:
      return {BotWorkStatus::Disconnected, keep};
    case Kind::NotRunning:
      return {BotWorkStatus::Stopped, false};
    case Kind::Missing:
      break;
  }
  return {BotWorkStatus::Unknown, false};
}

BotWorkItem to_bot_work_item(const WorkItem& item, const WorkerSessionState& session) {
  const auto [status, keep_session] = bot_work_status(item, session);
  BotWorkItem out;
  out.id = item.id;
  out.member_id = item.member_id;
  out.role = item.role;
  out.task = item.task;
  out.acceptance = item.acceptance;
  out.team_worktree = item.team_worktree;
  out.execution_worktree = item.execution_worktree;
  if (keep_session) out.session_id = item.session_id;
  out.origin = item.origin;
  out.status = status;
  out.depends_on = item.depends_on;
  for (const WorkReport& report : item.reports) {
    out.reports.push_back(BotWorkReport{report.id, std::string(message_kind_text(report.kind)),
                                        report.body, {report.created_at}, report.has_changes});
  }
  return out;
}

std::vector<WorkItem> load_bot_work_items(TeamService& service, std::string_view bot_id,
                                          const std::optional<std::string>& origin) {
  auto team_lock = service.lock_team();
  return run_team_statements(service.database(), [&](sqlite::Connection& connection) {
    std::vector<WorkItem> items;
    sqlite::Statement current = connection.prepare(kCurrentItems);
    current.bind_all(bot_id, origin);
    while (current.step()) items.push_back(read_work_item_row(current));
    sqlite::Statement archived = connection.prepare(kArchivedItemsSelect);
    archived.bind_all(bot_id, origin, kArchivedItems);
    while (archived.step()) items.push_back(read_work_item_row(archived));

    for (WorkItem& item : items) {
      if (!item.archived) {
        sqlite::Statement waits = connection.prepare(kDependencies);
        waits.bind_all(item.member_id);
        while (waits.step()) {
          item.depends_on.push_back(waits.text(0));
          if (!waits.flag(1)) item.waiting = true;
        }
      }
      item.origin = origin_of_bot(item.origin, bot_id);
      if (!item.origin) continue;
      sqlite::Statement reports = connection.prepare(kReports);
      reports.bind_all(item.id, *item.origin, item.session_id, kStoredBodyCharacters,
                       kReportsPerItem);
      read_reports(reports, item.reports);
      if (item.archived && item.reports.empty()) {
        sqlite::Statement copies = connection.prepare(kArchivedReports);
        copies.bind_all(item.id);
        read_reports(copies, item.reports);
      }
    }
    return items;
  });
}

}  // namespace vesk::desktop::teams
