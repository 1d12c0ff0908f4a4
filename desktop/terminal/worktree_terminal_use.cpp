#include "desktop/terminal/worktree_terminal_use.hpp"

#include "desktop/persistence/terminal_sessions.hpp"

namespace vesk::desktop::terminal {

bool worktree_terminals_in_use(TerminalManager& manager, std::string_view worktree_path) {
  for (const TerminalInfo& info : manager.list_terminals()) {
    if (info.worktree_path != worktree_path) continue;
    if (info.running || info.hibernated || info.restorable) return true;
  }
  if (!manager.store()) return false;
  for (const auto& record : persistence::list_reopen_session_records(*manager.store())) {
    if (record.worktree_path == worktree_path) return true;
  }
  for (const auto& record : persistence::list_open_session_records(*manager.store())) {
    if (record.worktree_path == worktree_path) return true;
  }
  return false;
}

}  // namespace vesk::desktop::terminal
