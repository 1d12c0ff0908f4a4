// What approving a bot's access request does, by its kind: command patterns join the bot's allowed
// commands, a project is granted with its team membership, an old workers request only confirms a
// grant the bot still holds, and a reviewed configuration change is applied. Each answers the
// notice that tells the bot. Review requests are published by the approve command instead.
#pragma once

#include <filesystem>
#include <string>

#include "desktop/bots/bot_access.hpp"
#include "desktop/teams/team_store.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

// What an approval may change.
struct ApprovalServices {
  std::filesystem::path bots_root;
  worktrees::RegisteredRepos& repos;
  teams::TeamService& teams;
};

// Applies the approved request for the bot and answers the notice. Throws BotError: ProjectGone,
// StaleAccessRequest, AccessRequestNotFound (a configuration request without a change), and the
// failures of the grant, the command patterns or the change.
std::string apply_access_approval(const ApprovalServices& services, const std::string& bot,
                                  const AccessRequest& request);

}  // namespace vesk::desktop::bots
