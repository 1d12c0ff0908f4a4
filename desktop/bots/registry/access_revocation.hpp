// Taking a project back from a bot: its grant leaves `bot.json` and the bot leaves the teams of
// the project's worktrees, with everyone below it; when the teams cannot be changed the grant is
// put back, so the two stay in step.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "desktop/bots/registry/access.hpp"
#include "desktop/bots/registry/commands_log.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

// The bot's grants after the project is taken back. A bot without that grant is no error: its
// members in the project's worktrees are still removed. Throws BotError: BotNotFound, FolderAccess,
// or ProjectTeam with the worktree listing's or the orchestration's failure (the grant then stays).
std::vector<Grant> revoke_project_access(const std::filesystem::path& root,
                                         orchestration::OrchestrationService& orchestration,
                                         worktrees::RegisteredRepos& repos, std::string_view bot,
                                         std::string_view repo_id);

}  // namespace vesk::desktop::bots
