#include "desktop/teams/team_questions.hpp"

#include "core/text/utf8.hpp"

namespace vesk::desktop::teams {

namespace sqlite = core::sqlite;

void insert_team_query(persistence::AppDatabase& database, const TeamQuery& query) {
  run_team_transaction(database, [&](sqlite::Connection& connection) {
    connection.execute(
        "INSERT INTO team_queries (id, worktree, asker_id, target_id, state, question, answer, "
        "report_asked, created_at, answered_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        query.id, query.worktree, query.asker_id, query.target_id, query_state_text(query.state),
        query.question, query.answer, query.report_asked, query.created_at, query.answered_at);
  });
}

bool answer_team_query(persistence::AppDatabase& database, std::string_view id,
                       std::string_view answer, int64_t answered_at) {
  return run_team_transaction(database, [&](sqlite::Connection& connection) {
    return connection.execute(
               "UPDATE team_queries SET state = 'answered', answer = ?2, answered_at = ?3\n"
               "WHERE id = ?1 AND state = 'waiting'",
               id, answer, answered_at) != 0;
  });
}

bool end_team_query(persistence::AppDatabase& database, std::string_view id) {
  return run_team_transaction(database, [&](sqlite::Connection& connection) {
    return connection.execute(
               "UPDATE team_queries SET state = 'endedWithoutAnswer' WHERE id = ?1 AND state = "
               "'waiting'",
               id) != 0;
  });
}

void mark_query_report_asked(persistence::AppDatabase& database, std::string_view id) {
  run_team_transaction(database, [&](sqlite::Connection& connection) {
    connection.execute("UPDATE team_queries SET report_asked = 1 WHERE id = ?1", id);
  });
}

std::string question_mark(std::string_view id) {
  size_t pos = 0;
  for (int taken = 0; taken < 8 && pos < id.size(); ++taken) core::text::next_code_point(id, pos);
  return "q-" + std::string(id.substr(0, pos));
}

}  // namespace vesk::desktop::teams
