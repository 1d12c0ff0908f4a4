// The teams' part of the desktop start-up: the team service over its own app database
// connection, the clean-up of deleted bots' members, and the membership through which
// terminals join teams.
#pragma once

#include <filesystem>
#include <memory>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/persistence/app_database.hpp"

namespace vesk::desktop::teams {

// Creates and registers the TeamService (a bot exists when its folder under `<home>/bots`
// does), then removes the members of bots that no longer exist (logged; never fails).
void start_teams(ipc::AppHandle& app, const std::filesystem::path& home,
                 std::shared_ptr<persistence::AppDatabase> database);

// Installs the membership over the registered TeamService into the registered terminal
// manager; its changes send "team-changed".
void join_terminals_to_teams(ipc::AppHandle& app);

}  // namespace vesk::desktop::teams
