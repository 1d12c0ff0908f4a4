// The members that a removal takes with it: the members it starts from, then everyone below them.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "desktop/teams/team_model.hpp"

namespace vesk::desktop::teams {

// Every member `first` picks, then, repeatedly, every member whose parent is already taken; each
// once, in the order of `members` (the store's).
std::vector<TeamMember> members_taken_with(const std::vector<TeamMember>& members,
                                           const std::function<bool(const TeamMember&)>& first);

// What removing a bot takes: its bot members in every team, with every member below them.
std::vector<TeamMember> members_taken_with_bot(const std::vector<TeamMember>& members,
                                               std::string_view bot_id);

}  // namespace vesk::desktop::teams
