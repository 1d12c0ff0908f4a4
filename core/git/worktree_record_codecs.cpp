// The reader and writer of a worktree removal's outcome, compiled once.
#include "core/git/worktree_records.hpp"

namespace vesk::core::git {

VESK_JSON_DEFINE_CODEC(RemoveWorktreeResult);

}  // namespace vesk::core::git
