#include "desktop/bots/registry/project_teams.hpp"

#include <algorithm>

#include "core/error/whole_text.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/log/log.hpp"
#include "desktop/teams/team_additions.hpp"

namespace vesk::desktop::bots {
namespace {

bool is_member(teams::TeamService& teams, const std::string& bot, const std::string& worktree) {
  std::vector<teams::TeamMember> members;
  {
    auto lock = teams.lock_team();
    members = teams::load_team_members(teams.database());
  }
  return std::any_of(members.begin(), members.end(), [&](const teams::TeamMember& member) {
    return member.bot_id == bot && member.worktree == worktree;
  });
}

}  // namespace

std::string project_main_worktree(worktrees::RegisteredRepos& repos,
                                  const std::string& project_id) {
  auto listed = repos.project_worktree_paths(project_id);
  if (const auto* failure = std::get_if<std::string>(&listed)) {
    throw BotError(BotError::Kind::ProjectTeam, *failure);
  }
  std::optional<std::string> main;
  int mains = 0;
  for (const worktrees::WorktreePathEntry& entry :
       std::get<std::vector<worktrees::WorktreePathEntry>>(listed)) {
    if (!entry.flag) continue;
    ++mains;
    main = entry.path;
  }
  if (mains != 1) {
    throw BotError(BotError::Kind::ProjectTeam,
                   "the project does not have exactly one registered main worktree");
  }
  return *main;
}

std::optional<std::string> ensure_project_team_member(const std::filesystem::path& bots_root,
                                                      teams::TeamService& teams,
                                                      const std::string& bot,
                                                      const std::string& worktree) {
  if (is_member(teams, bot, worktree)) return std::nullopt;
  const BotDetail detail = read_bot_detail(bots_root, bot);
  try {
    return teams::add_team_member(
               teams, teams::NewTeamMember{teams::new_member::Bot{bot, detail.name, worktree}})
        .id;
  } catch (const std::exception& error) {
    if (is_member(teams, bot, worktree)) return std::nullopt;
    throw BotError(BotError::Kind::ProjectTeam, core::error_message(error));
  }
}

void reconcile_project_teams(const std::filesystem::path& bots_root,
                             worktrees::RegisteredRepos& repos, teams::TeamService& teams) {
  std::vector<BotSummary> bots;
  try {
    bots = list_bots(bots_root);
  } catch (const std::exception& error) {
    log::error(kBotsCommandsLog,
               std::string("could not read bots while reconciling project teams: ") +
                   core::error_message(error));
    return;
  }
  for (const BotSummary& bot : bots) {
    BotSettings settings;
    try {
      settings = read_bot_json_in(open_bot_folder(bots_root, bot.id));
    } catch (const std::exception&) {
      continue;
    }
    for (const Grant& grant : settings.projects) {
      try {
        ensure_project_team_member(bots_root, teams, bot.id,
                                   project_main_worktree(repos, grant.id));
      } catch (const std::exception& error) {
        log::error(kBotsCommandsLog, "could not add bot " + bot.id + " to project " + grant.id +
                                         " team: " + core::error_message(error));
      }
    }
  }
}

}  // namespace vesk::desktop::bots
