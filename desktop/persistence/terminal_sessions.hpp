// The statements on the `terminal_sessions` table: one row per terminal session, so that the next
// start knows which sessions ran, which to reopen, which agent conversation ran in each and under
// which title. A row is running while `ended_at` is NULL.
//
// Every statement prepares its text anew on the shared connection under its lock, binds by
// position and runs; a SQLite failure (a row that does not convert included) leaves as the
// Sqlite case of AppDatabaseError. A statement that matches no row still succeeds. "Now" is
// `core::fs::unix_seconds_now()`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/persistence/app_database.hpp"
#include "desktop/persistence/row_readers.hpp"

namespace vesk::desktop::persistence {

// One terminal_sessions row as the program reads and writes it (input_draft is read only
// through list_draft_sessions).
using SessionRecord = TerminalSessionRecord;

// Writes every field but ended_at and exit_code.
void insert_session_record(AppDatabase& db, const SessionRecord& record);
// Ends a running row with now and `exit_code`, clearing its draft flag; an ended row keeps its end.
void record_session_exit(AppDatabase& db, std::string_view id, std::optional<int32_t> exit_code);
// Marks a running row to be reopened at the next start.
void mark_open_at_quit(AppDatabase& db, std::string_view id);
void clear_open_at_quit(AppDatabase& db, std::string_view id);
// Ends the row (keeping an earlier end) and clears its reopen mark and draft flag.
void end_session_record(AppDatabase& db, std::string_view id);
// end_session_record for a remote row only (worktree path starting with "vesk-ssh://").
void end_remote_session_record(AppDatabase& db, std::string_view id);
// Deletes the row only while it is marked to be reopened.
void delete_reopen_record(AppDatabase& db, std::string_view id);
// Makes a closed row running again.
void reopen_session_record(AppDatabase& db, std::string_view id);
void set_session_harness(AppDatabase& db, std::string_view id, std::string_view harness);
void set_session_resume_id(AppDatabase& db, std::string_view id, std::string_view resume_id);
void set_input_draft(AppDatabase& db, std::string_view id, bool draft);
// Stores `title` for the running row `id` whose resume id is `resume_id`; true when the stored
// title changed.
bool set_agent_title(AppDatabase& db, std::string_view id, std::string_view resume_id,
                     std::string_view title);

// Running rows, oldest first (started_at, then id).
std::vector<SessionRecord> list_open_session_records(AppDatabase& db);
std::optional<SessionRecord> read_session_record(AppDatabase& db, std::string_view id);
// Rows marked to reopen that are remote or can resume an agent (harness and resume id present),
// ended or not, oldest first.
std::vector<SessionRecord> list_reopen_session_records(AppDatabase& db);
// Ids of running rows that hold an unsent input draft.
std::vector<std::string> list_draft_sessions(AppDatabase& db);
// Remote worktrees ("vesk-ssh:...") holding team members that have sessions.
std::vector<std::string> list_remote_team_worktrees(AppDatabase& db);
// Running sessions notified of unread team reports (done, failed, noReport, needsYou).
std::vector<std::string> sessions_with_unread_team_messages(AppDatabase& db);

}  // namespace vesk::desktop::persistence
