// What became of a worktree's branch when the worktree was removed.
#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"

namespace vesk::core::git {

struct RemoveWorktreeResult {
  std::optional<std::string> branch;  // none when HEAD was detached
  bool branch_deleted = false;
  std::optional<std::string> branch_kept_reason;
  bool operator==(const RemoveWorktreeResult&) const = default;
};
// clang-format off
VESK_JSON_RECORD(RemoveWorktreeResult,
    .module("vesk_ide_lib::workspace::workspace_models")
    .fields(VESK_FIELD(branch), VESK_FIELD(branch_deleted),
            VESK_FIELD(branch_kept_reason).doc(" Why the branch was kept, when it was.")))
VESK_JSON_EXTERN_CODEC(RemoveWorktreeResult);
// clang-format on

}  // namespace vesk::core::git
