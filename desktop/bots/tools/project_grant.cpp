#include "desktop/bots/tools/project_grant.hpp"

#include <algorithm>
#include <mutex>

#include "core/error/whole_text.hpp"
#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/project_teams.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/log/log.hpp"
#include "desktop/teams/team_additions.hpp"

namespace vesk::desktop::bots {

void grant_project_access(const std::filesystem::path& bots_root, const std::string& bot,
                          const Grant& grant, teams::TeamService& teams,
                          const std::string& main_worktree) {
  std::lock_guard lock(bot_json_lock());
  const HeldFolder folder = open_bot_folder(bots_root, bot);
  BotSettings settings;
  try {
    settings = read_bot_json_in(folder);
  } catch (const std::exception& error) {
    throw BotError::folder_access(ipc::error_message(error));
  }
  const std::optional<std::string> created =
      ensure_project_team_member(bots_root, teams, bot, main_worktree);
  const bool held = std::any_of(settings.projects.begin(), settings.projects.end(),
                                [&](const Grant& g) { return g.id == grant.id; });
  if (held) return;
  settings.projects.push_back(grant);
  try {
    write_bot_json(folder, settings);
  } catch (const std::exception& error) {
    if (created) {
      try {
        teams::dismiss_member_locked(teams, *created);
      } catch (const std::exception& cleanup) {
        log::error(kBotsCommandsLog,
                   std::string("could not remove an uncommitted project team member: ") +
                       core::error_message(cleanup));
      }
    }
    throw BotError::folder_access(ipc::error_message(error));
  }
}

}  // namespace vesk::desktop::bots
