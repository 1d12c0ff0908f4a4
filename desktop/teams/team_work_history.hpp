// The work history of members under bots: when an assignment ends (a new task, a new
// orchestrator, a dismissal) it is kept in team_work_history, and on a dismissal its newest
// reports are copied beside it, so a bot still sees work whose member row changed or went.
// Both statements run inside the caller's transaction.
#pragma once

#include <string_view>

#include "core/sqlite/connection.hpp"

namespace vesk::desktop::teams {

// How many reports of an assignment are copied, and how many characters of each body.
inline constexpr int kArchivedReportsPerAssignment = 5;
inline constexpr int kArchivedReportCharacters = 1600;

// Keeps the member's current assignment when its orchestrator is a bot, it has a task state and
// its task is not empty; otherwise nothing. An assignment kept before fails the statement.
void archive_work_history(core::sqlite::Connection& connection, std::string_view member_id);
// archive_work_history, then copies the newest reports of every kept assignment of the member
// heard at that assignment's origin (copies made before stay).
void archive_work_reports(core::sqlite::Connection& connection, std::string_view member_id);

}  // namespace vesk::desktop::teams
