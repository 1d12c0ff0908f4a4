#include "desktop/persistence/terminal_sessions.hpp"

#include <sqlite3.h>

#include "core/fs/unix_secs.hpp"
#include "core/sqlite/error.hpp"

namespace vesk::desktop::persistence {
namespace {

namespace sqlite = core::sqlite;

#define SESSION_COLUMNS                                                                      \
  "id, worktree_path, harness, command, shell, resume_id, started_at, ended_at, exit_code, " \
  "open_at_quit, agent_title"

constexpr std::string_view kInsert =
    "INSERT INTO terminal_sessions (id, worktree_path, harness, command, shell, resume_id, "
    "started_at, open_at_quit, agent_title)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kRecordExit =
    "UPDATE terminal_sessions SET ended_at = ?2, exit_code = ?3, input_draft = 0\n"
    "             WHERE id = ?1 AND ended_at IS NULL";
constexpr std::string_view kMarkOpenAtQuit =
    "UPDATE terminal_sessions SET open_at_quit = 1 WHERE id = ?1 AND ended_at IS NULL";
constexpr std::string_view kClearOpenAtQuit =
    "UPDATE terminal_sessions SET open_at_quit = 0 WHERE id = ?1 AND ended_at IS NULL";
constexpr std::string_view kEnd =
    "UPDATE terminal_sessions\n"
    "             SET ended_at = coalesce(ended_at, ?2), open_at_quit = 0, input_draft = 0\n"
    "             WHERE id = ?1";
constexpr std::string_view kEndRemote =
    "UPDATE terminal_sessions\n"
    "             SET ended_at = coalesce(ended_at, ?2), open_at_quit = 0, input_draft = 0\n"
    "             WHERE id = ?1 AND substr(worktree_path, 1, 11) = 'vesk-ssh://'";
constexpr std::string_view kDeleteReopen =
    "DELETE FROM terminal_sessions WHERE id = ?1 AND open_at_quit = 1";
constexpr std::string_view kReopen =
    "UPDATE terminal_sessions SET ended_at = NULL, exit_code = NULL, open_at_quit = 0, "
    "input_draft = 0\n"
    "             WHERE id = ?1";
constexpr std::string_view kSetHarness = "UPDATE terminal_sessions SET harness = ?2 WHERE id = ?1";
constexpr std::string_view kSetResumeId =
    "UPDATE terminal_sessions SET resume_id = ?2 WHERE id = ?1";
constexpr std::string_view kSetInputDraft =
    "UPDATE terminal_sessions SET input_draft = ?2 WHERE id = ?1 AND ended_at IS NULL";
constexpr std::string_view kSetAgentTitle =
    "UPDATE terminal_sessions SET agent_title = ?3\n"
    "             WHERE id = ?1 AND resume_id = ?2 AND ended_at IS NULL\n"
    "             AND agent_title IS NOT ?3";

constexpr std::string_view kListOpen =
    "SELECT " SESSION_COLUMNS
    " FROM terminal_sessions\n"
    "             WHERE ended_at IS NULL ORDER BY started_at, id";
constexpr std::string_view kReadOne =
    "SELECT " SESSION_COLUMNS " FROM terminal_sessions WHERE id = ?1";
constexpr std::string_view kListReopen =
    "SELECT " SESSION_COLUMNS
    " FROM terminal_sessions\n"
    "             WHERE open_at_quit = 1 AND (\n"
    "                 substr(worktree_path, 1, 11) = 'vesk-ssh://'\n"
    "                 OR (harness IS NOT NULL AND resume_id IS NOT NULL)\n"
    "             )\n"
    "             ORDER BY started_at, id";
constexpr std::string_view kListDrafts =
    "SELECT id FROM terminal_sessions WHERE ended_at IS NULL AND input_draft = 1";
constexpr std::string_view kRemoteTeamWorktrees =
    "SELECT DISTINCT worktree FROM team_members\n"
    "             WHERE session_id IS NOT NULL AND worktree LIKE 'vesk-ssh:%'";
constexpr std::string_view kUnreadTeamMessages =
    "SELECT DISTINCT s.id FROM terminal_sessions s\n"
    "             JOIN team_members t ON t.notify_session = s.id\n"
    "             JOIN team_messages m ON m.member_id = t.id\n"
    "             WHERE s.ended_at IS NULL AND m.unread = 1\n"
    "             AND m.kind IN ('done', 'failed', 'noReport', 'needsYou')";

#undef SESSION_COLUMNS

// Prepares, binds and runs one update; the number of rows changed.
template <class... Args>
int64_t update(AppDatabase& db, std::string_view sql, const Args&... args) {
  return db.run([&](sqlite::Connection& connection) {
    sqlite::Statement statement = connection.prepare(sql);
    statement.bind_all(args...);
    return statement.execute();
  });
}

// A query without parameters must find none in its text.
void expect_no_parameters(const sqlite::Statement& statement) {
  const int count = sqlite3_bind_parameter_count(statement.native());
  if (count != 0) {
    throw sqlite::Error(
        SQLITE_RANGE, "a query without arguments expects " + std::to_string(count) + " parameters");
  }
}

std::vector<SessionRecord> list_records(AppDatabase& db, std::string_view sql) {
  return db.run([&](sqlite::Connection& connection) {
    sqlite::Statement rows = connection.prepare(sql);
    expect_no_parameters(rows);
    std::vector<SessionRecord> records;
    while (rows.step()) records.push_back(read_terminal_session_row(rows));
    return records;
  });
}

std::vector<std::string> list_ids(AppDatabase& db, std::string_view sql) {
  return db.run([&](sqlite::Connection& connection) {
    sqlite::Statement rows = connection.prepare(sql);
    expect_no_parameters(rows);
    return read_text_column(rows);
  });
}

}  // namespace

void insert_session_record(AppDatabase& db, const SessionRecord& record) {
  update(db, kInsert, record.id, record.worktree_path, record.harness, record.command, record.shell,
         record.resume_id, record.started_at, record.open_at_quit, record.agent_title);
}

void record_session_exit(AppDatabase& db, std::string_view id, std::optional<int32_t> exit_code) {
  update(db, kRecordExit, id, core::fs::unix_seconds_now(), exit_code);
}

void mark_open_at_quit(AppDatabase& db, std::string_view id) {
  update(db, kMarkOpenAtQuit, id);
}

void clear_open_at_quit(AppDatabase& db, std::string_view id) {
  update(db, kClearOpenAtQuit, id);
}

void end_session_record(AppDatabase& db, std::string_view id) {
  update(db, kEnd, id, core::fs::unix_seconds_now());
}

void end_remote_session_record(AppDatabase& db, std::string_view id) {
  update(db, kEndRemote, id, core::fs::unix_seconds_now());
}

void delete_reopen_record(AppDatabase& db, std::string_view id) {
  update(db, kDeleteReopen, id);
}

void reopen_session_record(AppDatabase& db, std::string_view id) {
  update(db, kReopen, id);
}

void set_session_harness(AppDatabase& db, std::string_view id, std::string_view harness) {
  update(db, kSetHarness, id, harness);
}

void set_session_resume_id(AppDatabase& db, std::string_view id, std::string_view resume_id) {
  update(db, kSetResumeId, id, resume_id);
}

void set_input_draft(AppDatabase& db, std::string_view id, bool draft) {
  update(db, kSetInputDraft, id, draft);
}

bool set_agent_title(AppDatabase& db, std::string_view id, std::string_view resume_id,
                     std::string_view title) {
  return update(db, kSetAgentTitle, id, resume_id, title) > 0;
}

std::vector<SessionRecord> list_open_session_records(AppDatabase& db) {
  return list_records(db, kListOpen);
}

std::optional<SessionRecord> read_session_record(AppDatabase& db, std::string_view id) {
  return db.run([&](sqlite::Connection& connection) -> std::optional<SessionRecord> {
    sqlite::Statement rows = connection.prepare(kReadOne);
    rows.bind(1, id);
    if (!rows.step()) return std::nullopt;
    return read_terminal_session_row(rows);
  });
}

std::vector<SessionRecord> list_reopen_session_records(AppDatabase& db) {
  return list_records(db, kListReopen);
}

std::vector<std::string> list_draft_sessions(AppDatabase& db) {
  return list_ids(db, kListDrafts);
}

std::vector<std::string> list_remote_team_worktrees(AppDatabase& db) {
  return list_ids(db, kRemoteTeamWorktrees);
}

std::vector<std::string> sessions_with_unread_team_messages(AppDatabase& db) {
  return list_ids(db, kUnreadTeamMessages);
}

}  // namespace vesk::desktop::persistence
