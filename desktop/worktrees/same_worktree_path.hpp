// Comparing two names of a worktree folder as paths.
#pragma once

#include <string_view>

namespace vesk::desktop::worktrees {

// Component by component: doubled and trailing "/" and "." components do not matter, letter case
// and ".." do; an absolute path never equals a relative one.
bool same_worktree_path(std::string_view a, std::string_view b);

}  // namespace vesk::desktop::worktrees
