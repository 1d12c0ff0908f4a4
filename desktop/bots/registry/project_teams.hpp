// A bot that holds a project grant is a member of the team of that project's main worktree. At
// start-up every bot's grants are brought back into the teams: memberships are only added, never
// removed, so a member left over from a grant that went stays.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/bots/registry/commands_log.hpp"
#include "desktop/teams/team_store.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

// The path of the project's one main worktree. Throws BotError ProjectTeam with the listing's
// failure, or when the project has no main worktree or more than one.
std::string project_main_worktree(worktrees::RegisteredRepos& repos, const std::string& project_id);

// Makes the bot a member of the worktree's team once; the new member's id, none when it was one
// already (also when a concurrent caller added it meanwhile). Throws BotError: BotNotFound,
// FolderAccess, ProjectTeam with the teams store's failure.
std::optional<std::string> ensure_project_team_member(const std::filesystem::path& bots_root,
                                                      teams::TeamService& teams,
                                                      const std::string& bot,
                                                      const std::string& worktree);

// Every bot's grants back into the teams, each failure one error line in the log; never fails. A
// bot whose record cannot be read is passed over silently.
void reconcile_project_teams(const std::filesystem::path& bots_root,
                             worktrees::RegisteredRepos& repos, teams::TeamService& teams);

}  // namespace vesk::desktop::bots
