// The writes that move members through their lives once their caller has checked the rules under
// the team lock: a worker starts, stops or resumes, a task changes state, a member reports, gets
// a new assignment, or rows are deleted. Each is one transaction and checks no team rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/teams/team_messages.hpp"

namespace vesk::desktop::teams {

using persistence::AppDatabase;

// The worker runs: harness, session, execution worktree and notify session are set, task and
// dispatch state become running.
void mark_member_started(AppDatabase& database, std::string_view member_id, HarnessId harness,
                         std::string_view session_id, std::string_view execution_worktree,
                         std::string_view notify_session);
void set_dispatch_state(AppDatabase& database, std::string_view member_id, DispatchState state);
void set_task_state_tx(AppDatabase& database, std::string_view member_id, TaskState state);
// The task state and the report together; a member that is gone changes nothing.
void finish_task_with_report(AppDatabase& database, std::string_view member_id, TaskState state,
                             const TeamReport& report);
void post_report_message(AppDatabase& database, const TeamReport& report);
// Writes the member's new task fields and gives it a fresh work item heard by `notify_session`.
void reassign_member_task(AppDatabase& database, const TeamMember& member,
                          const std::optional<std::string>& notify_session);
// Deletes exactly the listed rows, with their cascades; an id without row is skipped.
void delete_team_members(AppDatabase& database, const std::vector<std::string>& member_ids);

}  // namespace vesk::desktop::teams
