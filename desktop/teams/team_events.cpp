#include "desktop/teams/team_events.hpp"

#include "core/error/whole_text.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::teams {

std::optional<std::string> emit_team_changed(ipc::AppHandle& app) {
  try {
    return ipc::emit(app, TeamChanged{});
  } catch (const std::exception& e) {
    // At shutdown the registry may be gone already.
    return core::error_message(e);
  }
}

}  // namespace vesk::desktop::teams
