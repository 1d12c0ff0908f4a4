#include "desktop/teams/team_messages.hpp"

#include <sqlite3.h>

#include "desktop/teams/team_rules.hpp"

namespace vesk::desktop::teams {
namespace {

namespace sqlite = core::sqlite;
using Kind = TeamError::Kind;

}  // namespace

void insert_report_message(sqlite::Connection& connection, const TeamReport& report) {
  int64_t inserted = connection.execute(
      "INSERT INTO team_messages\n"
      "(id, member_id, kind, body, unread, created_at, work_item_id, report_origin, "
      "report_session)\n"
      "SELECT ?1, id, ?3, ?4, 1, ?5, COALESCE(work_item_id, id), notify_session, session_id\n"
      "FROM team_members WHERE id = ?2",
      report.id, report.member_id, message_kind_text(report.kind), report.body,
      report.created_at);
  if (inserted != 1) {
    throw sqlite::Error(SQLITE_NOTFOUND, "team member " + report.member_id + " no longer exists");
  }
}

std::string send_team_exchange(TeamService& service, std::string_view kind,
                               std::string_view from_member_id, std::string_view to_member_id,
                               std::string_view body, int64_t created_at) {
  auto team_lock = service.lock_team();
  if (kind != "question" && kind != "answer") throw TeamError::of(Kind::NotQuestionOrAnswer);
  validate_message_text(body);
  std::vector<TeamMember> members = load_team_members(service.database());
  const TeamMember& from = require_member(members, from_member_id);
  const TeamMember& to = require_member(members, to_member_id);
  if (from.id == to.id) throw TeamError::of(Kind::SelfReference);
  if (from.worktree != to.worktree) throw TeamError::of(Kind::DifferentWorktrees);
  std::string id = new_record_id();
  const std::string& filed_under = kind == "answer" ? to.id : from.id;
  run_team_transaction(service.database(), [&](sqlite::Connection& connection) {
    connection.execute(
        "INSERT INTO team_messages (id, member_id, kind, body, unread, created_at, "
        "from_member_id, to_member_id)\nVALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, ?7)",
        id, filed_under, kind, body, created_at, from.id, to.id);
  });
  return id;
}

std::vector<TeamMessage> take_unread_reports(persistence::AppDatabase& database,
                                             std::string_view reader) {
  return run_team_transaction(database, [&](sqlite::Connection& connection) {
    sqlite::Statement rows = connection.prepare(
        "SELECT m.id, m.member_id, m.kind, m.body, m.created_at "
        "FROM team_messages m JOIN team_members t ON t.id = m.member_id "
        "WHERE m.unread = 1 "
        "AND (m.report_origin = ?1 OR (m.work_item_id IS NULL AND t.work_item_id IS NULL "
        "AND t.notify_session = ?1)) "
        "AND m.kind IN ('done', 'failed', 'noReport', 'needsYou') "
        "ORDER BY m.created_at, m.rowid");
    rows.bind(1, reader);
    std::vector<TeamMessage> messages;
    while (rows.step()) messages.push_back(read_message_row(rows));
    for (const TeamMessage& message : messages) {
      connection.execute("UPDATE team_messages SET unread = 0 WHERE id = ?1", message.id);
    }
    return messages;
  });
}

void mark_message_unread(persistence::AppDatabase& database, const std::vector<std::string>& ids) {
  run_team_transaction(database, [&](sqlite::Connection& connection) {
    for (const std::string& id : ids) {
      connection.execute("UPDATE team_messages SET unread = 1 WHERE id = ?1", id);
    }
  });
}

void mark_message_read(persistence::AppDatabase& database, std::string_view id) {
  run_team_transaction(database, [&](sqlite::Connection& connection) {
    connection.execute("UPDATE team_messages SET unread = 0 WHERE id = ?1", id);
  });
}

std::vector<TeamMessage> load_member_messages(persistence::AppDatabase& database,
                                              std::string_view member_id) {
  return run_team_statements(database, [&](sqlite::Connection& connection) {
    sqlite::Statement rows = connection.prepare(
        "SELECT id, member_id, kind, body, created_at FROM team_messages "
        "WHERE member_id = ?1 ORDER BY created_at, rowid");
    rows.bind(1, member_id);
    std::vector<TeamMessage> messages;
    while (rows.step()) messages.push_back(read_message_row(rows));
    return messages;
  });
}

void save_turn_changes(persistence::AppDatabase& database, std::string_view message_id,
                       std::string_view changes) {
  run_team_transaction(database, [&](sqlite::Connection& connection) {
    connection.execute(
        "INSERT OR REPLACE INTO team_turn_changes (message_id, changes) VALUES (?1, ?2)",
        message_id, changes);
  });
}

std::optional<std::string> read_turn_changes(persistence::AppDatabase& database,
                                             std::string_view message_id) {
  return run_team_transaction(database, [&](sqlite::Connection& connection) {
    sqlite::Statement row =
        connection.prepare("SELECT changes FROM team_turn_changes WHERE message_id = ?1");
    row.bind(1, message_id);
    std::optional<std::string> changes;
    if (row.step()) changes = row.text(0);
    return changes;
  });
}

}  // namespace vesk::desktop::teams
