#include "desktop/bots/registry/access_revocation.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "core/error/whole_text.hpp"
#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/log/log.hpp"
#include "desktop/orchestration/bot_team_members.hpp"
#include "desktop/orchestration/orchestration_error.hpp"

namespace vesk::desktop::bots {

std::vector<Grant> revoke_project_access(const std::filesystem::path& root,
                                         orchestration::OrchestrationService& orchestration,
                                         worktrees::RegisteredRepos& repos, std::string_view bot,
                                         std::string_view repo_id) {
  existing_bot_folder(root, bot);
  const auto listed = repos.project_worktree_paths(std::string(repo_id));
  if (const auto* failure = std::get_if<std::string>(&listed)) {
    throw BotError(BotError::Kind::ProjectTeam, *failure);
  }
  const auto& worktrees = std::get<std::vector<worktrees::WorktreePathEntry>>(listed);

  const std::vector<Grant> before = read_bot_grants(root, bot);
  const auto held = std::find_if(before.begin(), before.end(),
                                 [&](const Grant& grant) { return grant.id == repo_id; });
  revoke_bot_grant(root, bot, repo_id);

  std::optional<std::string> failure;
  for (const worktrees::WorktreePathEntry& worktree : worktrees) {
    try {
      orchestration::remove_bot_team_members_in_worktree(orchestration, bot, worktree.path);
    } catch (const orchestration::OrchestrationError& error) {
      failure = error.message();
      break;
    }
  }
  if (failure) {
    if (held != before.end()) {
      try {
        restore_bot_grant(root, bot, *held, static_cast<size_t>(held - before.begin()));
      } catch (const std::exception& error) {
        log::error(kBotsCommandsLog,
                   "could not restore bot " + std::string(bot) +
                       "'s project grant after team cleanup failed: " + core::error_message(error));
      }
    }
    throw BotError(BotError::Kind::ProjectTeam, *failure);
  }
  return read_bot_grants(root, bot);
}

}  // namespace vesk::desktop::bots
