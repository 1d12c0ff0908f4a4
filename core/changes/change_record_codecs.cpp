// The readers and writers of the change records that operations answer with, compiled once.
#include "core/changes/branch_sync.hpp"
#include "core/changes/change_list.hpp"
#include "core/changes/commit.hpp"
#include "core/changes/commit_history.hpp"
#include "core/changes/file_diff.hpp"

namespace vesk::core::changes {

VESK_JSON_DEFINE_CODEC(BranchSync);
VESK_JSON_DEFINE_CODEC(ChangedFile);
VESK_JSON_DEFINE_CODEC(LastCommitMessage);
VESK_JSON_DEFINE_CODEC(CommitEntry);
VESK_JSON_DEFINE_CODEC(CommitFile);
VESK_JSON_DEFINE_CODEC(FileDiff);

}  // namespace vesk::core::changes
