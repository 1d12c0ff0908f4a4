// Adding members to teams as one checked batch, and removing one member. Both hold the team lock
// from the first read to the write; a refused batch writes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::teams {

// Checks each new member in order against the team and the members accepted before it (so a
// later member may be under an earlier one), resolves waits named by batch keys to the new ids
// (a key wins over an equal member id), checks every wait, and writes the whole batch, its waits
// and the notify origin in one transaction. Returns the stored members, in batch order.
std::vector<TeamMember> add_team_members_locked(TeamService& service,
                                                const std::vector<NewTeamMember>& batch,
                                                const std::optional<std::string>& notify_origin);

// Removes the member: its direct members lose task, done-when line, task state and notify
// session, get a new work item and become roots; its pairs, waits, messages, questions and note
// links go with its row. Returns the session id it had.
std::optional<std::string> dismiss_member_locked(TeamService& service, std::string_view member_id);

}  // namespace vesk::desktop::teams
