// The messages of team members: reports stamped with the member's current assignment, questions
// and answers between two members, the unread flag that hands reports to their reader once (and
// back when the hand-over fails), and the changes of the agent turn behind a report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/teams/team_reads.hpp"

namespace vesk::desktop::teams {

// A report to keep: its kind is one of done, failed, noReport, needsYou.
struct TeamReport {
  std::string id;
  std::string member_id;
  MessageKind kind = MessageKind::Done;
  std::string body;
  int64_t created_at = 0;
};

// Inside the caller's transaction: keeps the report, unread, stamped from the member row as it is
// now (its work item or its id, its notify session, its session). A member that is gone fails
// with "team member {} no longer exists".
void insert_report_message(core::sqlite::Connection& connection, const TeamReport& report);

// Under the team lock: checks a question or answer between two members (its kind, its trimmed
// text of 1 to 8000 characters, the sender and the receiver exist, differ and share a worktree)
// and keeps it, filed under the member who asked (the receiver of an answer, else the sender),
// with the body as given. Answers the new message's id.
std::string send_team_exchange(TeamService& service, std::string_view kind,
                               std::string_view from_member_id, std::string_view to_member_id,
                               std::string_view body, int64_t created_at);

// The unread reports addressed to `reader` (a session or a work origin), oldest first, now read.
std::vector<TeamMessage> take_unread_reports(persistence::AppDatabase& database,
                                             std::string_view reader);
// Puts messages back unread, in one transaction.
void mark_message_unread(persistence::AppDatabase& database, const std::vector<std::string>& ids);
void mark_message_read(persistence::AppDatabase& database, std::string_view id);
// Every message filed under the member, oldest first.
std::vector<TeamMessage> load_member_messages(persistence::AppDatabase& database,
                                              std::string_view member_id);

// Keeps (or replaces) the changes of the turn that ended with the message.
void save_turn_changes(persistence::AppDatabase& database, std::string_view message_id,
                       std::string_view changes);
std::optional<std::string> read_turn_changes(persistence::AppDatabase& database,
                                             std::string_view message_id);

}  // namespace vesk::desktop::teams
