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
// The same, for a caller that holds the team lock already.
std::vector<TeamMember> add_team_members_holding_lock(
    TeamService& service, const std::vector<NewTeamMember>& batch,
    const std::optional<std::string>& notify_origin);

// One member, as a batch of one without notify origin: the stored member.
TeamMember add_team_member(TeamService& service, const NewTeamMember& member);

// The member of a terminal: the member that holds `session_id` when it is of `worktree`, else a
// new root agent member for it (role the harness's display name, or "Shell"). The worktree is
// checked first; a session held in another worktree is SessionTaken. Checks and write happen
// under one hold of the team lock, so two joins of one session make one member.
TeamMember join_team_for_terminal(TeamService& service, std::string_view session_id,
                                  std::string_view worktree, std::optional<HarnessId> harness);

// Removes the member: its direct members lose task, done-when line, task state and notify
// session, get a new work item and become roots; its pairs, waits, messages, questions and note
// links go with its row. Returns the session id it had.
std::optional<std::string> dismiss_member_locked(TeamService& service, std::string_view member_id);

// Dismisses the member that holds the session; answers whether one was dismissed (none held it,
// or it went meanwhile: false).
bool dismiss_member_of_session(TeamService& service, std::string_view session_id);

}  // namespace vesk::desktop::teams
