#include "desktop/worktrees/turn_targets.hpp"

#include "core/failure/failure.hpp"
#include "desktop/worktrees/worktree_routing.hpp"

namespace vesk::desktop::worktrees {
namespace {

template <class Op>
typename Op::Result run_as_text(const WorktreeTarget& target, const Op& op) {
  try {
    return run_on_target(target, op);
  } catch (const TargetError&) {
    throw;
  } catch (const std::exception& e) {
    throw TargetError(core::failure_of(e).message);
  }
}

}  // namespace

core::turns::TurnSnapshot begin_turn_target(const WorktreeTarget& target) {
  return run_as_text(target, rpc::operation::BeginTurn{});
}

core::turns::TurnChanges end_turn_target(const WorktreeTarget& target,
                                         const core::turns::TurnSnapshot& begin,
                                         const core::turns::TurnWindow& window) {
  return run_as_text(target, rpc::operation::EndTurn{begin, window});
}

}  // namespace vesk::desktop::worktrees
