// Reads that gather several team tables under the team lock: the snapshot the team screen draws
// (every worktree's members with their newest message, pairs, notes and note links) and the
// members of one bot's teams.
#pragma once

#include <string_view>
#include <vector>

#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::teams {

// Members come without worker states; the orchestration fills those in.
TeamSnapshot load_team_snapshot(TeamService& service);

// The bot's members (one per worktree whose team it is in) and every member under them, each
// once, as a removal takes them: the bot's own in row order, then each pass under the last.
std::vector<TeamMember> bot_team_members(TeamService& service, std::string_view bot_id);

}  // namespace vesk::desktop::teams
