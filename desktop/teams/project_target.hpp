// The project (and optionally the worktree and the host) that a bot names when it adds team
// members: read from a team tool's arguments only; a key other than its three is refused.
#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"

namespace vesk::desktop::teams {

struct ProjectTarget {
  std::string project_id;
  std::optional<std::string> worktree;
  std::optional<std::string> host_id;
  bool operator==(const ProjectTarget&) const = default;
};
VESK_JSON_RECORD(ProjectTarget,
    .closed()
    .fields(VESK_FIELD(project_id), VESK_FIELD(worktree), VESK_FIELD(host_id)))

}  // namespace vesk::desktop::teams
