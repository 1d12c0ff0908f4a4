#include "desktop/persistence/row_readers.hpp"

namespace vesk::desktop::persistence {

Repo read_repo_row(const core::sqlite::Statement& row) {
  return Repo{
      .id = row.text(0),
      .name = row.text(1),
      .path = row.text(2),
      .folder_id = row.optional_text(3),
  };
}

Folder read_folder_row(const core::sqlite::Statement& row) {
  Folder folder{
      .id = row.text(0),
      .name = row.text(1),
      .parent_id = row.optional_text(2),
      .collapsed = row.flag(3),
      .source_path = row.optional_text(4),
  };
  if (folder.source_path) folder.linked_root_id = folder.id;
  return folder;
}

TerminalSessionRecord read_terminal_session_row(const core::sqlite::Statement& row) {
  return TerminalSessionRecord{
      .id = row.text(0),
      .worktree_path = row.text(1),
      .harness = row.optional_text(2),
      .command = row.optional_text(3),
      .shell = row.text(4),
      .resume_id = row.optional_text(5),
      .started_at = row.int64(6),
      .ended_at = row.optional_int64(7),
      .exit_code = row.optional_int32(8),
      .open_at_quit = row.flag(9),
      .agent_title = row.optional_text(10),
  };
}

std::vector<std::string> read_text_column(core::sqlite::Statement& rows) {
  std::vector<std::string> texts;
  while (rows.step()) texts.push_back(rows.text(0));
  return texts;
}

}  // namespace vesk::desktop::persistence
