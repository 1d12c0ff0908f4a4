// Reads of the questions between members and of the member messages: each runs in one
// transaction of the team store, so it sees one state of the tables.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::teams {

// The six kinds of member messages, stored as "done", "failed", "noReport", "needsYou",
// "question" and "answer".
enum class MessageKind { Done, Failed, NoReport, NeedsYou, Question, Answer };
std::string_view message_kind_text(MessageKind kind);
std::optional<MessageKind> parse_message_kind(std::string_view text);

// One kept member message, as the reads return it.
struct TeamMessage {
  std::string id;
  std::string member_id;
  MessageKind kind = MessageKind::Done;
  std::string body;
  int64_t created_at = 0;
  bool operator==(const TeamMessage&) const = default;
};

// One row of (id, member_id, kind, body, created_at): the kind's text is read first and
// converted after the id and member id; a text of no known kind fails naming column 2.
TeamMessage read_message_row(const core::sqlite::Statement& row);

// The question with `id`, or none.
std::optional<TeamQuery> read_team_query(persistence::AppDatabase& database, std::string_view id);
// The questions waiting for `member_id`'s answer, oldest first.
std::vector<TeamQuery> list_waiting_queries(persistence::AppDatabase& database,
                                            std::string_view member_id);
// Every question of the worktree's team, oldest first.
std::vector<TeamQuery> list_worktree_queries(persistence::AppDatabase& database,
                                             std::string_view worktree);
// The unread messages of the members under the given orchestrators, oldest first, now marked
// read, both in one transaction.
std::vector<TeamMessage> take_unread_member_messages(persistence::AppDatabase& database,
                                                     const std::vector<std::string>& orchestrators);
// Per worker started for `origin` and past pending: its id and the kind of its newest report of
// the current assignment, or none.
std::vector<std::pair<std::string, std::optional<MessageKind>>> load_thread_worker_states(
    persistence::AppDatabase& database, std::string_view origin);
// Under the team lock: the states above, each with its member record (states of members that
// are gone are dropped).
std::vector<std::pair<std::optional<MessageKind>, TeamMember>> load_thread_workers(
    TeamService& service, std::string_view origin);
// The newest message of each member that has one (highest created_at, then the later row). A
// created_at outside 0 to 2^32 - 1 fails the read.
std::map<std::string, TeamLastMessage, std::less<>> load_last_messages(
    persistence::AppDatabase& database);

}  // namespace vesk::desktop::teams
