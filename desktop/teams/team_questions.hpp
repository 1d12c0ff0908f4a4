// The question records between members: a question is inserted waiting and moves once, to
// answered or to ended without answer; the target is reminded at most once. The first of two
// competing moves wins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::teams {

void insert_team_query(persistence::AppDatabase& database, const TeamQuery& query);
// Answers a waiting question; answers whether it was waiting.
bool answer_team_query(persistence::AppDatabase& database, std::string_view id,
                       std::string_view answer, int64_t answered_at);
// Ends a waiting question without answer; answers whether it was waiting.
bool end_team_query(persistence::AppDatabase& database, std::string_view id);
void mark_query_report_asked(persistence::AppDatabase& database, std::string_view id);

// "q-" and the first 8 characters of the question id (the whole id when shorter).
std::string question_mark(std::string_view id);

}  // namespace vesk::desktop::teams
