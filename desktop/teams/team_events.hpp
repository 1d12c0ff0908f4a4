// The front-end event of the teams: "team-changed", sent after every change to a team so the
// screen reads the snapshot again. Its payload carries nothing: it is written as JSON null.
#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::teams {

struct TeamChanged {
  core::json::Value none;
};
VESK_JSON_RECORD(TeamChanged,
    .module("vesk_ide_lib::team::team_model")
    .doc(" The team changed: a member or a line between members. The screen reads the snapshot "
         "again.")
    .transparent()
    .fields(VESK_FIELD(none).stated([] { return core::json::TypeDesc::null_value(); })))

// Sends "team-changed"; answers the failure of the send, which callers drop.
std::optional<std::string> emit_team_changed(ipc::AppHandle& app);

}  // namespace vesk::desktop::teams
