#include "desktop/bots/conversations/approval_resume.hpp"

#include <algorithm>
#include <variant>
#include <vector>

#include "desktop/bots/conversations/prompts.hpp"
#include "desktop/bots/registry/allowed_commands.hpp"
#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/project_teams.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

using Kind = BotError::Kind;

// The registered project the request names.
worktrees::ProjectEntry requested_project(const ApprovalServices& services,
                                          const AccessRequest& request) {
  if (!request.repo_id || services.repos == nullptr) throw BotError(Kind::ProjectGone);
  for (worktrees::ProjectEntry& project : services.repos->list_projects()) {
    if (project.id == *request.repo_id) return std::move(project);
  }
  throw BotError(Kind::ProjectGone);
}

std::string workers_confirmed(const ApprovalServices& services, const std::string& bot,
                              const worktrees::ProjectEntry& project) {
  std::vector<Grant> grants;
  try {
    grants = read_bot_grants(services.bots_root, bot);
  } catch (const BotError&) {
    throw;
  } catch (const std::exception& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
  const bool granted = std::any_of(grants.begin(), grants.end(),
                                   [&](const Grant& grant) { return grant.id == project.id; });
  if (!granted) throw BotError(Kind::StaleAccessRequest);
  return workers_allowed_text(project.name);
}

}  // namespace

std::string resume_after_approval(const ApprovalServices& services, const std::string& bot,
                                  const AccessRequest& request) {
  switch (request.kind) {
    case RequestKind::Commands:
      add_command_patterns(services.bots_root, bot, request.items);
      return commands_approved_text(request.items);
    case RequestKind::Configuration:
      if (!request.configuration) throw BotError(Kind::AccessRequestNotFound);
      return apply_configuration_change(*request.configuration, services.configuration, bot);
    case RequestKind::GithubReview:
      throw BotError(Kind::AccessRequestNotFound);
    case RequestKind::Workers:
      return workers_confirmed(services, bot, requested_project(services, request));
    case RequestKind::Project:
      break;
  }
  const worktrees::ProjectEntry project = requested_project(services, request);
  const std::string worktree = project_main_worktree(*services.repos, project.id);
  if (!services.grant_project) throw BotError(Kind::ProjectTeam, "no team can take the bot yet");
  services.grant_project(bot, project, worktree);
  return project_approved_text(project.name);
}

}  // namespace vesk::desktop::bots
