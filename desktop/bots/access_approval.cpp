#include "desktop/bots/access_approval.hpp"

#include <algorithm>

#include "desktop/bots/allowed_commands.hpp"
#include "desktop/bots/bot_changes.hpp"
#include "desktop/bots/bot_error.hpp"
#include "desktop/bots/bot_prompts.hpp"
#include "desktop/bots/config_proposal.hpp"
#include "desktop/bots/new_bot_policy.hpp"
#include "desktop/bots/project_grant.hpp"
#include "desktop/bots/project_teams.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kResume = " Retome a tarefa de onde parou.";

// The registered project the request names. Throws BotError ProjectGone.
worktrees::ProjectEntry registered_project(worktrees::RegisteredRepos& repos,
                                           const AccessRequest& request) {
  if (request.repo_id) {
    for (worktrees::ProjectEntry& project : repos.list_projects()) {
      if (project.id == *request.repo_id) return project;
    }
  }
  throw BotError(BotError::Kind::ProjectGone);
}

}  // namespace

std::string apply_access_approval(const ApprovalServices& services, const std::string& bot,
                                  const AccessRequest& request) {
  switch (request.kind) {
    case RequestKind::Commands:
      add_command_patterns(services.bots_root, bot, request.items);
      return commands_approved_text(request.items);
    case RequestKind::Project: {
      const worktrees::ProjectEntry project = registered_project(services.repos, request);
      const std::string main = project_main_worktree(services.repos, project.id);
      grant_project_access(services.bots_root, bot, Grant{project.id, project.name}, services.teams,
                           main);
      return "A pessoa aprovou seu acesso a " + project.name +
             " para ler o contexto e coordenar workers." + std::string(kResume);
    }
    case RequestKind::Workers: {
      const worktrees::ProjectEntry project = registered_project(services.repos, request);
      const std::vector<Grant> grants = read_bot_grants(services.bots_root, bot);
      const bool held = std::any_of(grants.begin(), grants.end(),
                                    [&](const Grant& grant) { return grant.id == project.id; });
      if (!held) throw BotError(BotError::Kind::StaleAccessRequest);
      return "Seu acesso a " + project.name + " já permite ler o contexto e coordenar workers." +
             std::string(kResume);
    }
    case RequestKind::Configuration: {
      if (!request.configuration) throw BotError(BotError::Kind::AccessRequestNotFound);
      // The policy is held per approval: a failed creation takes back only its own entry.
      ExecutionPolicyOfNewBots policy(services.bots_root);
      return apply_configuration_change(*request.configuration,
                                        ProposalTargets{services.bots_root, nullptr, &policy}, bot);
    }
    case RequestKind::GithubReview:
      break;
  }
  throw BotError(BotError::Kind::AccessRequestNotFound);
}

}  // namespace vesk::desktop::bots
