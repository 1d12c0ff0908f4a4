// The edits of one member or one pair that the team screen makes, and the session binding of the
// membership interface. Each takes the team lock, loads the team, checks its rules in order (the
// first failing rule decides the TeamError and nothing is written) and writes in one transaction.
// None of them announces the change: the caller does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::teams {

// Links (or, with `linked` false, unlinks) two members in either order.
void set_linked(TeamService& service, std::string_view a, std::string_view b, bool linked);
// Puts the member under `parent_id`, or makes it a root with none.
void set_parent(TeamService& service, std::string_view member_id,
                const std::optional<std::string>& parent_id);
void set_orchestrator(TeamService& service, std::string_view member_id, bool orchestrator);
void set_role(TeamService& service, std::string_view member_id, std::string_view role);
void set_task(TeamService& service, std::string_view member_id, std::string_view task,
              std::string_view acceptance);
// Replaces what the member's task waits for (order kept).
void set_dependencies(TeamService& service, std::string_view member_id,
                      const std::vector<std::string>& depends_on);
void set_expanded(TeamService& service, std::string_view member_id, bool expanded);
// Gives the member `session_id` (or none). With `expected_worktree`, the member must be of it:
// its own worktree, its execution worktree, or `launch_worktree` (the one a worker launch running
// now starts it in).
void set_session(TeamService& service, std::string_view member_id,
                 const std::optional<std::string>& session_id,
                 const std::optional<std::string>& expected_worktree,
                 const std::optional<std::string>& launch_worktree = std::nullopt);

}  // namespace vesk::desktop::teams
