// Granting a bot a project: the grant in its `bot.json` and its membership in the team of the
// project's main worktree are made together, so the two stay in step.
#pragma once

#include <filesystem>
#include <string>

#include "desktop/bots/registry/access.hpp"
#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::bots {

// Under the bot.json lock: makes the bot a member of `main_worktree`'s team, then adds the grant
// unless the bot holds that project already. When the grant cannot be written, the member made
// for it is removed again (a failed removal is logged). Throws BotError: BotNotFound,
// FolderAccess, ProjectTeam.
void grant_project_access(const std::filesystem::path& bots_root, const std::string& bot,
                          const Grant& grant, teams::TeamService& teams,
                          const std::string& main_worktree);

}  // namespace vesk::desktop::bots
