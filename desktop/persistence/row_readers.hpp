// Readers of the app database's row shapes. A column of another SQLite type than the one
// expected fails the read (core::sqlite::Error, SQLITE_MISMATCH).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/sqlite/statement.hpp"
#include "desktop/persistence/project_records.hpp"

namespace vesk::desktop::persistence {

// One terminal session as the terminal_sessions table keeps it.
struct TerminalSessionRecord {
  std::string id;
  std::string worktree_path;
  std::optional<std::string> harness;
  std::optional<std::string> command;
  std::string shell;
  std::optional<std::string> resume_id;
  int64_t started_at = 0;
  std::optional<int64_t> ended_at;
  std::optional<int32_t> exit_code;
  bool open_at_quit = false;
  std::optional<std::string> agent_title;

  bool operator==(const TerminalSessionRecord&) const = default;
};

// Columns id, name, path, folder_id. No linked root, not missing.
Repo read_repo_row(const core::sqlite::Statement& row);

// Columns id, name, parent_id, collapsed, source_path. A folder with a source path is a linked
// root: its own linked root.
Folder read_folder_row(const core::sqlite::Statement& row);

// Columns id, worktree_path, harness, command, shell, resume_id, started_at, ended_at,
// exit_code, open_at_quit, agent_title.
TerminalSessionRecord read_terminal_session_row(const core::sqlite::Statement& row);

// The first column of every remaining row, as text, in row order.
std::vector<std::string> read_text_column(core::sqlite::Statement& rows);

}  // namespace vesk::desktop::persistence
