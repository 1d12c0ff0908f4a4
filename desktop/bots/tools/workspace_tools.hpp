// `bot_list_workspaces`: the registered projects with the bot's access to each, or the worktrees
// of one project the bot was granted.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/json/value.hpp"
#include "desktop/bots/catalog/tool_answer.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

// One {"worktree", "name", "branch", "isMain", "host", "hostId"} per worktree that is not
// prunable; a worktree without destination is on "Local", host id "local".
core::json::Array worktree_summary(const std::vector<worktrees::WorktreeInfo>& worktrees);

ToolOutcome run_bot_list_workspaces(const std::filesystem::path& root, std::string_view bot,
                                    worktrees::RegisteredRepos& repos,
                                    const core::json::Value& arguments);

}  // namespace vesk::desktop::bots
