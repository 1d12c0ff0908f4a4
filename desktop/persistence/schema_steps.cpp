#include "desktop/persistence/schema_steps.hpp"

#include <array>
#include <stdexcept>

namespace vesk::desktop::persistence {
namespace {

using Statements = std::span<const std::string_view>;

// Projects and the base refs of created worktrees.
constexpr std::string_view kStep1[] = {
    R"(CREATE TABLE repos (
         id TEXT PRIMARY KEY,
         name TEXT NOT NULL,
         path TEXT NOT NULL UNIQUE,
         created_at INTEGER NOT NULL))",
    R"(CREATE TABLE worktree_meta (
         repo_id TEXT NOT NULL REFERENCES repos(id) ON DELETE CASCADE,
         path TEXT NOT NULL,
         base_ref TEXT NOT NULL,
         created_at INTEGER NOT NULL,
         PRIMARY KEY (repo_id, path)))",
};

// The folder tree.
constexpr std::string_view kStep2[] = {
    R"(CREATE TABLE folders (
         id TEXT PRIMARY KEY,
         name TEXT NOT NULL,
         parent_id TEXT REFERENCES folders(id),
         collapsed INTEGER NOT NULL DEFAULT 0,
         created_at INTEGER NOT NULL))",
    "ALTER TABLE repos ADD COLUMN folder_id TEXT REFERENCES folders(id)",
};

// Linked folders: the mirrored directory, stored contents, exclusions.
constexpr std::string_view kStep3[] = {
    "ALTER TABLE folders ADD COLUMN source_path TEXT",
    "ALTER TABLE folders ADD COLUMN linked_root_id TEXT",
    "ALTER TABLE folders ADD COLUMN missing INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE repos ADD COLUMN linked_root_id TEXT",
    "ALTER TABLE repos ADD COLUMN missing INTEGER NOT NULL DEFAULT 0",
    "CREATE UNIQUE INDEX folders_source_path ON folders(source_path) WHERE source_path IS NOT NULL",
    R"(CREATE TABLE linked_exclusions (
         root_id TEXT NOT NULL,
         path TEXT NOT NULL,
         PRIMARY KEY (root_id, path)))",
};

// Terminal session records.
constexpr std::string_view kStep4[] = {
    R"(CREATE TABLE terminal_sessions (
         id TEXT PRIMARY KEY,
         worktree_path TEXT NOT NULL,
         harness TEXT,
         command TEXT,
         shell TEXT NOT NULL,
         resume_id TEXT,
         started_at INTEGER NOT NULL,
         ended_at INTEGER,
         exit_code INTEGER))",
    "CREATE INDEX terminal_sessions_worktree ON terminal_sessions(worktree_path)",
};

// The first orchestration model (runs, tasks, dispatches); dropped again in step 12.
constexpr std::string_view kStep5[] = {
    R"(CREATE TABLE orchestration_runs (
         id TEXT PRIMARY KEY,
         coordinator_session TEXT NOT NULL,
         worktree_path TEXT NOT NULL,
         title TEXT NOT NULL,
         state TEXT NOT NULL,
         budget TEXT,
         created_at INTEGER NOT NULL))",
    "CREATE INDEX orchestration_runs_session ON orchestration_runs(coordinator_session)",
    R"(CREATE TABLE orchestration_tasks (
         id TEXT PRIMARY KEY,
         run_id TEXT NOT NULL REFERENCES orchestration_runs(id),
         spec TEXT NOT NULL,
         depends_on TEXT NOT NULL,
         state TEXT NOT NULL,
         created_at INTEGER NOT NULL))",
    R"(CREATE TABLE orchestration_dispatches (
         id TEXT PRIMARY KEY,
         run_id TEXT NOT NULL REFERENCES orchestration_runs(id),
         task_id TEXT NOT NULL REFERENCES orchestration_tasks(id),
         session_id TEXT NOT NULL,
         worktree_path TEXT NOT NULL,
         harness TEXT NOT NULL,
         state TEXT NOT NULL,
         started_at INTEGER NOT NULL))",
    "CREATE INDEX orchestration_dispatches_session ON orchestration_dispatches(session_id)",
};

constexpr std::string_view kStep6[] = {
    R"(CREATE TABLE orchestration_messages (
         id TEXT PRIMARY KEY,
         run_id TEXT NOT NULL REFERENCES orchestration_runs(id),
         dispatch_id TEXT,
         task_id TEXT,
         kind TEXT NOT NULL,
         body TEXT NOT NULL,
         unread INTEGER NOT NULL DEFAULT 1,
         created_at INTEGER NOT NULL))",
    "CREATE INDEX orchestration_messages_unread ON orchestration_messages(run_id, unread)",
};

constexpr std::string_view kStep7[] = {
    "ALTER TABLE orchestration_runs DROP COLUMN state",
    "ALTER TABLE orchestration_runs DROP COLUMN budget",
};

// The first team model: members belong to a run.
constexpr std::string_view kStep8[] = {
    "CREATE TABLE team_runs (id TEXT PRIMARY KEY, title TEXT NOT NULL)",
    R"(CREATE TABLE team_members (
         id TEXT PRIMARY KEY,
         run_id TEXT NOT NULL REFERENCES team_runs(id) ON DELETE CASCADE,
         kind TEXT NOT NULL CHECK (kind IN ('agent', 'bot')),
         role TEXT NOT NULL,
         harness TEXT,
         bot_id TEXT,
         parent_id TEXT REFERENCES team_members(id) ON DELETE SET NULL,
         orchestrator INTEGER NOT NULL DEFAULT 0,
         task TEXT NOT NULL DEFAULT '',
         acceptance TEXT NOT NULL DEFAULT '',
         CHECK ((kind = 'agent' AND harness IS NOT NULL AND bot_id IS NULL)
             OR (kind = 'bot' AND harness IS NULL AND bot_id IS NOT NULL)),
         CHECK (parent_id IS NULL OR parent_id <> id)))",
    R"(CREATE TABLE team_pairs (
         a TEXT NOT NULL REFERENCES team_members(id) ON DELETE CASCADE,
         b TEXT NOT NULL REFERENCES team_members(id) ON DELETE CASCADE,
         PRIMARY KEY (a, b),
         CHECK (a < b)))",
};

constexpr std::string_view kStep9[] = {
    R"(ALTER TABLE team_members ADD COLUMN worktree TEXT
         CHECK (worktree IS NULL OR (kind = 'agent' AND worktree <> '')))",
    R"(ALTER TABLE team_members ADD COLUMN session_id TEXT
         CHECK (session_id IS NULL
             OR (kind = 'agent' AND session_id <> '' AND worktree IS NOT NULL)))",
};

// Teams are keyed by worktree instead of by run; the run-based rows are dropped.
constexpr std::string_view kStep10[] = {
    "DROP TABLE team_pairs",
    "DROP TABLE team_members",
    "DROP TABLE team_runs",
    R"(CREATE TABLE team_members (
         id TEXT PRIMARY KEY,
         worktree TEXT NOT NULL CHECK (worktree <> ''),
         kind TEXT NOT NULL CHECK (kind IN ('agent', 'bot')),
         role TEXT NOT NULL,
         harness TEXT,
         bot_id TEXT,
         parent_id TEXT REFERENCES team_members(id) ON DELETE SET NULL,
         orchestrator INTEGER NOT NULL DEFAULT 0,
         task TEXT NOT NULL DEFAULT '',
         acceptance TEXT NOT NULL DEFAULT '',
         session_id TEXT CHECK (session_id IS NULL OR (kind = 'agent' AND session_id <> '')),
         CHECK ((kind = 'agent' AND harness IS NOT NULL AND bot_id IS NULL)
             OR (kind = 'bot' AND harness IS NULL AND bot_id IS NOT NULL)),
         CHECK (parent_id IS NULL OR parent_id <> id)))",
    R"(CREATE TABLE team_pairs (
         a TEXT NOT NULL REFERENCES team_members(id) ON DELETE CASCADE,
         b TEXT NOT NULL REFERENCES team_members(id) ON DELETE CASCADE,
         PRIMARY KEY (a, b),
         CHECK (a < b)))",
};

constexpr std::string_view kStep11[] = {
    R"(ALTER TABLE team_members ADD COLUMN expanded INTEGER NOT NULL DEFAULT 0
         CHECK (expanded IN (0, 1)))",
};

// Members get task and dispatch states; dependencies and report messages arrive; the first
// orchestration model goes.
constexpr std::string_view kStep12[] = {
    R"(CREATE TABLE team_members_next (
         id TEXT PRIMARY KEY,
         worktree TEXT NOT NULL CHECK (worktree <> ''),
         kind TEXT NOT NULL CHECK (kind IN ('agent', 'bot')),
         role TEXT NOT NULL,
         harness TEXT,
         bot_id TEXT,
         parent_id TEXT REFERENCES team_members_next(id) ON DELETE SET NULL,
         orchestrator INTEGER NOT NULL DEFAULT 0,
         task TEXT NOT NULL DEFAULT '',
         acceptance TEXT NOT NULL DEFAULT '',
         session_id TEXT CHECK (session_id IS NULL OR (kind = 'agent' AND session_id <> '')),
         expanded INTEGER NOT NULL DEFAULT 0 CHECK (expanded IN (0, 1)),
         task_state TEXT CHECK (task_state IS NULL OR (kind = 'agent'
             AND task_state IN ('pending', 'running', 'done', 'failed', 'cancelled'))),
         dispatch_state TEXT CHECK (dispatch_state IS NULL OR (kind = 'agent'
             AND session_id IS NOT NULL AND dispatch_state IN ('running', 'stopped'))),
         execution_worktree TEXT CHECK (execution_worktree IS NULL
             OR (kind = 'agent' AND execution_worktree <> '')),
         notify_session TEXT CHECK (notify_session IS NULL OR notify_session <> ''),
         CHECK ((kind = 'agent' AND bot_id IS NULL)
             OR (kind = 'bot' AND harness IS NULL AND bot_id IS NOT NULL)),
         CHECK (parent_id IS NULL OR parent_id <> id)))",
    R"(INSERT INTO team_members_next (id, worktree, kind, role, harness, bot_id, parent_id,
           orchestrator, task, acceptance, session_id, expanded, task_state)
       SELECT id, worktree, kind, role, harness, bot_id, parent_id, orchestrator, task,
           acceptance, session_id, expanded,
           CASE WHEN kind = 'agent' AND parent_id IS NOT NULL THEN 'pending' END
       FROM team_members ORDER BY rowid)",
    R"(CREATE TABLE team_pairs_next (
         a TEXT NOT NULL REFERENCES team_members_next(id) ON DELETE CASCADE,
         b TEXT NOT NULL REFERENCES team_members_next(id) ON DELETE CASCADE,
         PRIMARY KEY (a, b),
         CHECK (a < b)))",
    "INSERT INTO team_pairs_next (a, b) SELECT a, b FROM team_pairs ORDER BY rowid",
    "DROP TABLE team_pairs",
    "DROP TABLE team_members",
    "ALTER TABLE team_members_next RENAME TO team_members",
    "ALTER TABLE team_pairs_next RENAME TO team_pairs",
    R"(CREATE TABLE team_dependencies (
         member_id TEXT NOT NULL REFERENCES team_members(id) ON DELETE CASCADE,
         depends_on TEXT NOT NULL REFERENCES team_members(id) ON DELETE CASCADE,
         PRIMARY KEY (member_id, depends_on),
         CHECK (member_id <> depends_on)))",
    R"(CREATE TABLE team_messages (
         id TEXT PRIMARY KEY,
         member_id TEXT NOT NULL REFERENCES team_members(id) ON DELETE CASCADE,
         kind TEXT NOT NULL CHECK (kind IN ('done', 'failed', 'noReport', 'needsYou')),
         body TEXT NOT NULL,
         unread INTEGER NOT NULL DEFAULT 1 CHECK (unread IN (0, 1)),
         created_at INTEGER NOT NULL))",
    "CREATE INDEX team_messages_member ON team_messages(member_id, unread)",
    "DROP TABLE orchestration_messages",
    "DROP TABLE orchestration_dispatches",
    "DROP TABLE orchestration_tasks",
    "DROP TABLE orchestration_runs",
};

constexpr std::string_view kStep13[] = {
    R"(CREATE TABLE team_roles (
         name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
         prompt TEXT NOT NULL))",
    R"(CREATE TABLE team_notes (
         worktree TEXT NOT NULL,
         name TEXT NOT NULL COLLATE NOCASE,
         content TEXT NOT NULL,
         PRIMARY KEY (worktree, name)))",
};

// Messages between members (questions and answers); members that start once released.
constexpr std::string_view kStep14[] = {
    R"(CREATE TABLE team_messages_next (
         id TEXT PRIMARY KEY,
         member_id TEXT NOT NULL REFERENCES team_members(id) ON DELETE CASCADE,
         kind TEXT NOT NULL CHECK (kind IN
             ('done', 'failed', 'noReport', 'needsYou', 'question', 'answer')),
         body TEXT NOT NULL,
         unread INTEGER NOT NULL DEFAULT 1 CHECK (unread IN (0, 1)),
         created_at INTEGER NOT NULL,
         from_member_id TEXT REFERENCES team_members(id) ON DELETE CASCADE,
         to_member_id TEXT REFERENCES team_members(id) ON DELETE CASCADE,
         CHECK (kind NOT IN ('question', 'answer')
             OR (from_member_id IS NOT NULL AND to_member_id IS NOT NULL)),
         CHECK (kind IN ('question', 'answer')
             OR (from_member_id IS NULL AND to_member_id IS NULL))))",
    R"(INSERT INTO team_messages_next (id, member_id, kind, body, unread, created_at)
       SELECT id, member_id, kind, body, unread, created_at FROM team_messages ORDER BY rowid)",
    "DROP TABLE team_messages",
    "ALTER TABLE team_messages_next RENAME TO team_messages",
    "CREATE INDEX team_messages_member ON team_messages(member_id, unread)",
    R"(ALTER TABLE team_members ADD COLUMN start_when_released INTEGER NOT NULL DEFAULT 0
         CHECK (start_when_released IN (0, 1)))",
};

constexpr std::string_view kStep15[] = {
    R"(ALTER TABLE terminal_sessions ADD COLUMN open_at_quit INTEGER NOT NULL DEFAULT 0
         CHECK (open_at_quit IN (0, 1)))",
    "ALTER TABLE terminal_sessions ADD COLUMN agent_title TEXT",
};

constexpr std::string_view kStep16[] = {
    "CREATE UNIQUE INDEX team_members_in_worktree ON team_members(worktree, id)",
    R"(CREATE TABLE team_note_members (
         worktree TEXT NOT NULL,
         note TEXT NOT NULL COLLATE NOCASE,
         member_id TEXT NOT NULL,
         PRIMARY KEY (worktree, note, member_id),
         FOREIGN KEY (worktree, note) REFERENCES team_notes(worktree, name) ON DELETE CASCADE,
         FOREIGN KEY (worktree, member_id) REFERENCES team_members(worktree, id)
             ON DELETE CASCADE))",
    "CREATE INDEX team_note_members_member ON team_note_members(member_id)",
};

constexpr std::string_view kStep17[] = {
    R"(CREATE TABLE team_turn_changes (
         message_id TEXT PRIMARY KEY REFERENCES team_messages(id) ON DELETE CASCADE,
         changes TEXT NOT NULL CHECK (changes <> '')))",
};

constexpr std::string_view kStep18[] = {
    R"(CREATE TABLE team_queries (
         id TEXT PRIMARY KEY,
         worktree TEXT NOT NULL,
         asker_id TEXT NOT NULL REFERENCES team_members(id) ON DELETE CASCADE,
         target_id TEXT NOT NULL REFERENCES team_members(id) ON DELETE CASCADE,
         state TEXT NOT NULL CHECK (state IN ('waiting', 'answered', 'endedWithoutAnswer')),
         question TEXT NOT NULL,
         answer TEXT,
         report_asked INTEGER NOT NULL DEFAULT 0 CHECK (report_asked IN (0, 1)),
         created_at INTEGER NOT NULL,
         answered_at INTEGER,
         CHECK (state <> 'answered' OR answer IS NOT NULL)))",
    "CREATE INDEX team_queries_target ON team_queries(target_id, state)",
};

// One team member per terminal session: in each group sharing a session, a running dispatch
// keeps it, else the oldest row; the others lose session and dispatch, a running task is
// cancelled.
constexpr std::string_view kStep19[] = {
    R"(WITH ranked AS (
         SELECT rowid AS member_rowid,
                row_number() OVER (PARTITION BY session_id
                    ORDER BY CASE WHEN dispatch_state = 'running' THEN 0 ELSE 1 END, rowid) AS rank
         FROM team_members WHERE session_id IS NOT NULL)
       UPDATE team_members
       SET session_id = NULL,
           dispatch_state = NULL,
           task_state = CASE WHEN task_state = 'running' THEN 'cancelled' ELSE task_state END
       WHERE rowid IN (SELECT member_rowid FROM ranked WHERE rank > 1))",
    R"(CREATE UNIQUE INDEX team_members_one_session ON team_members(session_id)
         WHERE session_id IS NOT NULL)",
};

// worktree_meta is keyed by path alone (the newest row of each path stays). Linked folders stop
// storing their contents: what was placed inside a nested linked folder by hand moves up to its
// linked root, and the stored mirror rows go.
constexpr std::string_view kStep20[] = {
    R"(CREATE TABLE worktree_meta_next (
         path TEXT PRIMARY KEY,
         base_ref TEXT NOT NULL,
         created_at INTEGER NOT NULL))",
    R"(INSERT INTO worktree_meta_next (path, base_ref, created_at)
       SELECT path, base_ref, created_at FROM (
         SELECT path, base_ref, created_at,
                row_number() OVER (PARTITION BY path ORDER BY created_at DESC, rowid DESC) AS rank
         FROM worktree_meta)
       WHERE rank = 1)",
    "DROP TABLE worktree_meta",
    "ALTER TABLE worktree_meta_next RENAME TO worktree_meta",
    R"(UPDATE folders
       SET parent_id = (SELECT parent.linked_root_id FROM folders AS parent
                        WHERE parent.id = folders.parent_id)
       WHERE (linked_root_id IS NULL OR linked_root_id = id)
         AND parent_id IN (SELECT id FROM folders
                           WHERE linked_root_id IS NOT NULL AND linked_root_id <> id))",
    R"(UPDATE repos
       SET folder_id = (SELECT folder.linked_root_id FROM folders AS folder
                        WHERE folder.id = repos.folder_id)
       WHERE linked_root_id IS NULL
         AND folder_id IN (SELECT id FROM folders
                           WHERE linked_root_id IS NOT NULL AND linked_root_id <> id))",
    "DELETE FROM repos WHERE linked_root_id IS NOT NULL",
    "DELETE FROM folders WHERE linked_root_id IS NOT NULL AND linked_root_id <> id",
    "ALTER TABLE folders DROP COLUMN linked_root_id",
    "ALTER TABLE folders DROP COLUMN missing",
    "ALTER TABLE repos DROP COLUMN linked_root_id",
    "ALTER TABLE repos DROP COLUMN missing",
};

constexpr std::string_view kStep21[] = {
    "ALTER TABLE terminal_sessions ADD COLUMN input_draft INTEGER NOT NULL DEFAULT 0",
};

constexpr std::string_view kStep22[] = {
    R"(CREATE TABLE sidebar_icons (
         kind TEXT NOT NULL CHECK (kind IN ('project', 'host')),
         target_id TEXT NOT NULL,
         png BLOB NOT NULL CHECK (length(png) BETWEEN 1 AND 49152),
         PRIMARY KEY (kind, target_id)) WITHOUT ROWID)",
};

constexpr std::string_view kRemoteHosts = R"(CREATE TABLE remote_hosts (
         id TEXT PRIMARY KEY,
         label TEXT NOT NULL,
         alias TEXT NOT NULL UNIQUE COLLATE NOCASE,
         server_directory TEXT))";
constexpr std::string_view kRemoteCheckouts = R"(CREATE TABLE remote_checkouts (
         id TEXT PRIMARY KEY,
         host_id TEXT NOT NULL REFERENCES remote_hosts(id),
         path TEXT NOT NULL,
         git_common_dir TEXT NOT NULL,
         git_identity TEXT NOT NULL,
         branch TEXT,
         head TEXT NOT NULL,
         linked_repo_id TEXT,
         scope_id TEXT,
         display_name TEXT,
         UNIQUE (host_id, path)))";
constexpr std::string_view kRemoteRegistryImport =
    "CREATE TABLE remote_registry_import (id INTEGER PRIMARY KEY CHECK (id = 1))";

constexpr std::string_view kStep23[] = {kRemoteHosts, kRemoteCheckouts, kRemoteRegistryImport};

constexpr std::array<Statements, kSchemaVersion - 1> kSteps = {
    kStep1,  kStep2,  kStep3,  kStep4,  kStep5,  kStep6,  kStep7,  kStep8,
    kStep9,  kStep10, kStep11, kStep12, kStep13, kStep14, kStep15, kStep16,
    kStep17, kStep18, kStep19, kStep20, kStep21, kStep22, kStep23,
};

using Kind = SchemaObject::Kind;

// Work items of team members and the history of finished assignments; the remote tables of the
// step before, for files that reached version 23 without them.
constexpr SchemaObject kLastStep[] = {
    {Kind::Table, "remote_hosts", "remote_hosts", kRemoteHosts},
    {Kind::Table, "remote_checkouts", "remote_checkouts", kRemoteCheckouts},
    {Kind::Table, "remote_registry_import", "remote_registry_import", kRemoteRegistryImport},
    {Kind::Column, "team_members", "work_item_id",
     "ALTER TABLE team_members ADD COLUMN work_item_id TEXT"},
    {Kind::Column, "team_messages", "work_item_id",
     "ALTER TABLE team_messages ADD COLUMN work_item_id TEXT"},
    {Kind::Column, "team_messages", "report_origin",
     "ALTER TABLE team_messages ADD COLUMN report_origin TEXT"},
    {Kind::Column, "team_messages", "report_session",
     "ALTER TABLE team_messages ADD COLUMN report_session TEXT"},
    {Kind::Index, "team_messages", "team_messages_work_item",
     R"(CREATE INDEX team_messages_work_item
          ON team_messages(work_item_id, report_origin, created_at))"},
    {Kind::Table, "team_work_history", "team_work_history",
     R"(CREATE TABLE team_work_history (
          id TEXT PRIMARY KEY,
          member_id TEXT NOT NULL,
          owner_id TEXT NOT NULL REFERENCES team_members(id) ON DELETE CASCADE,
          origin TEXT,
          role TEXT NOT NULL,
          task TEXT NOT NULL,
          acceptance TEXT NOT NULL,
          team_worktree TEXT NOT NULL,
          execution_worktree TEXT NOT NULL,
          task_state TEXT NOT NULL
              CHECK (task_state IN ('pending', 'running', 'done', 'failed', 'cancelled'))))"},
    {Kind::Index, "team_work_history", "team_work_owner",
     "CREATE INDEX team_work_owner ON team_work_history(owner_id, origin)"},
    {Kind::Index, "team_work_history", "team_work_member",
     "CREATE INDEX team_work_member ON team_work_history(member_id)"},
    {Kind::Table, "team_work_archived_reports", "team_work_archived_reports",
     R"(CREATE TABLE team_work_archived_reports (
          assignment_id TEXT NOT NULL REFERENCES team_work_history(id) ON DELETE CASCADE,
          id TEXT NOT NULL,
          kind TEXT NOT NULL,
          body TEXT NOT NULL,
          created_at INTEGER NOT NULL,
          source_order INTEGER NOT NULL,
          PRIMARY KEY (assignment_id, id)))"},
};

}  // namespace

std::span<const std::string_view> migration_step(uint32_t step) {
  if (step < 1 || step >= kSchemaVersion) throw std::out_of_range("no such migration step");
  return kSteps[step - 1];
}

std::span<const SchemaObject> last_step_objects() {
  return kLastStep;
}

}  // namespace vesk::desktop::persistence
