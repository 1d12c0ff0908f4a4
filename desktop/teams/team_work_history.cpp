#include "desktop/teams/team_work_history.hpp"

namespace vesk::desktop::teams {

void archive_work_history(core::sqlite::Connection& connection, std::string_view member_id) {
  connection.execute(
      "INSERT INTO team_work_history (id, member_id, owner_id, origin, role, task, acceptance, "
      "team_worktree, execution_worktree, task_state) "
      "SELECT COALESCE(w.work_item_id, w.id), w.id, p.id, w.notify_session, w.role, w.task, "
      "w.acceptance, w.worktree, "
      "CASE WHEN w.task_state = 'pending' THEN w.worktree "
      "ELSE COALESCE(w.execution_worktree, w.worktree) END, w.task_state "
      "FROM team_members w JOIN team_members p ON p.id = w.parent_id "
      "WHERE w.id = ?1 AND p.kind = 'bot' AND w.task_state IS NOT NULL AND w.task <> ''",
      member_id);
}

void archive_work_reports(core::sqlite::Connection& connection, std::string_view member_id) {
  archive_work_history(connection, member_id);
  connection.execute(
      "INSERT OR IGNORE INTO team_work_archived_reports "
      "(assignment_id, id, kind, body, created_at, source_order) "
      "SELECT h.id, m.id, m.kind, substr(m.body, 1, ?2), m.created_at, m.rowid "
      "FROM team_work_history h JOIN team_messages m "
      "ON m.work_item_id = h.id AND m.report_origin = h.origin "
      "WHERE h.member_id = ?1 "
      "AND m.kind IN ('done', 'failed', 'noReport', 'needsYou') "
      "AND m.rowid IN (SELECT n.rowid FROM team_messages n "
      "WHERE n.work_item_id = h.id AND n.report_origin = h.origin "
      "AND n.kind IN ('done', 'failed', 'noReport', 'needsYou') "
      "ORDER BY n.created_at DESC, n.rowid DESC LIMIT ?3)",
      member_id, kArchivedReportCharacters, kArchivedReportsPerAssignment);
}

}  // namespace vesk::desktop::teams
