#include "desktop/teams/team_startup.hpp"

#include "core/error/whole_text.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/log/log.hpp"
#include "desktop/teams/deleted_bot_members.hpp"
#include "desktop/teams/service_membership.hpp"
#include "desktop/teams/team_events.hpp"
#include "desktop/terminal/terminal_manager.hpp"

namespace vesk::desktop::teams {

void start_teams(ipc::AppHandle& app, const std::filesystem::path& home,
                 std::shared_ptr<persistence::AppDatabase> database) {
  const std::filesystem::path bots_root = bots::bots_root_of(home).path;
  auto service = std::make_shared<TeamService>(
      std::move(database), [bots_root](std::string_view bot_id) {
        try {
          bots::existing_bot_folder(bots_root, bot_id);
          return true;
        } catch (const bots::BotError&) {
          return false;
        }
      });
  app.states().manage(service);
  try {
    const size_t removed = remove_members_of_deleted_bots(*service, bots_root);
    if (removed > 0) {
      log::info("vesk_ide_lib", "removed " + std::to_string(removed) +
                                    " team members of bots that no longer exist");
    }
  } catch (const std::exception& e) {
    log::error("vesk_ide_lib",
               std::string("could not clear the team of deleted bots: ") + core::error_message(e));
  }
}

void join_terminals_to_teams(ipc::AppHandle& app) {
  auto service = app.states().get<TeamService>();
  auto manager = app.states().get<terminal::TerminalManager>();
  if (!service || !manager) return;
  manager->set_team_membership(
      std::make_shared<ServiceMembership>(service, [&app] { emit_team_changed(app); }));
}

}  // namespace vesk::desktop::teams
