// What approving a bot's access request does and what the bot is told, so that its next turn
// resumes the task: allowed commands are added, a configuration change is applied, a project's
// grant and team seat are given (or a workers request confirmed against the grant the bot holds).
// Failures are BotError; nothing is told to the bot then.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "desktop/bots/conversations/config_proposal.hpp"
#include "desktop/bots/registry/access.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

struct ApprovalServices {
  std::filesystem::path bots_root;
  worktrees::RegisteredRepos* repos = nullptr;
  // Grants the project to the bot and seats the bot on the team of the project's main worktree,
  // undoing the seat when the grant cannot be saved. Throws BotError.
  std::function<void(const std::string& bot, const worktrees::ProjectEntry& project,
                     const std::string& main_worktree)>
      grant_project;
  ProposalTargets configuration;
};

// Applies the approved request for the bot and answers the text its next turn starts from.
std::string resume_after_approval(const ApprovalServices& services, const std::string& bot,
                                  const AccessRequest& request);

}  // namespace vesk::desktop::bots
