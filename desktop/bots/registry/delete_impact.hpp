// What deleting a bot takes with it, shown to the person before the deletion: the team members
// that go (the bot's own in every team, then those under them) and the workers still running.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::bots {

struct ImpactMember {
  std::string role;
  uint32_t under = 0;
  bool operator==(const ImpactMember&) const = default;
};
VESK_JSON_RECORD(ImpactMember, .module("vesk_ide_lib::bots::bot_delete_impact")
                                   .fields(VESK_FIELD(role),
                                           VESK_FIELD(under).doc(
                                               " How many members sit directly under this one.")))

struct DeleteImpact {
  std::vector<ImpactMember> members;
  uint32_t running_workers = 0;
  bool operator==(const DeleteImpact&) const = default;
};
// clang-format off
VESK_JSON_RECORD(DeleteImpact, .module("vesk_ide_lib::bots::bot_delete_impact")
    .doc(" What deleting a bot takes with it.")
    .fields(VESK_FIELD(members)
                .doc(" The bot's members in every team, then the members under them, as the "
                     "removal takes them."),
            VESK_FIELD(running_workers)
                .doc(" The workers the bot started that still run; deleting the bot stops them.")))
// clang-format on

// Whether each worker the bot started still runs, as the bot's worker list tells it.
using RunningWorkers = std::function<std::vector<bool>(std::string_view bot_id)>;

// Under the team lock, the members removing the bot takes, in the store's order, each with the
// number of listed members directly under it; then the workers that still run. The id is not
// looked up among the bots. A failure of the store (TeamError) or of the worker list leaves as it
// is; nothing is changed.
DeleteImpact compute_delete_impact(teams::TeamService& team, std::string_view bot_id,
                                   const RunningWorkers& running_workers);

}  // namespace vesk::desktop::bots
