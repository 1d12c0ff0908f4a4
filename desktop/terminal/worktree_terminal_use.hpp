// Whether any terminal still uses a worktree: one that runs there (a hibernated one counts), one
// that ended but can be restored, one that waits to reopen from the last run, or a session row
// of the app database without an end.
#pragma once

#include <string_view>

#include "desktop/terminal/terminal_manager.hpp"

namespace vesk::desktop::terminal {

// Throws when the session rows cannot be read.
bool worktree_terminals_in_use(TerminalManager& manager, std::string_view worktree_path);

}  // namespace vesk::desktop::terminal
