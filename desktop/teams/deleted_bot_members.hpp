// Start-up clean-up of the teams of bots that were deleted while the program was not running.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::teams {

// `taken` with every member below one of them in the orchestrator tree (each id once): the
// given ids first, then each pass of members under the last pass's, each pass in the store's
// order.
std::vector<std::string> with_members_below(const std::vector<TeamMember>& members,
                                            std::vector<std::string> taken);

// Under the team lock: every member that names a bot whose folder `<bots_root>/<bot id>` does
// not exist (only a missing folder counts: a folder that cannot be looked at keeps its members),
// with every member below it, deleted in one transaction. Answers how many were deleted.
size_t remove_members_of_deleted_bots(TeamService& service, const std::filesystem::path& bots_root);

}  // namespace vesk::desktop::teams
