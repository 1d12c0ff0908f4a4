// The worktree's state at the start of an agent turn and what the turn changed, on a resolved
// target. Both fail with the failure's plain text (TargetError), for the orchestration host to
// log.
#pragma once

#include "core/turns/turn_records.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::worktrees {

core::turns::TurnSnapshot begin_turn_target(const WorktreeTarget& target);
core::turns::TurnChanges end_turn_target(const WorktreeTarget& target,
                                         const core::turns::TurnSnapshot& begin,
                                         const core::turns::TurnWindow& window);

}  // namespace vesk::desktop::worktrees
